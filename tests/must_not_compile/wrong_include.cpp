// Compiled against one library's include view with a header that view must not hold: the build
// of this file is expected to fail, and check.cmake checks that it fails for that reason.
#if defined(KUZO_WRONG_INCLUDE)
#include KUZO_WRONG_INCLUDE
#endif
