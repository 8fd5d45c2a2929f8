// A Result dropped unread: with unused results as errors this must not compile.
#include "common/error.hpp"

namespace {
kuzo::Result<void> attempt() { return kuzo::fail("refused"); }
}  // namespace

void drop_it() { attempt(); }
