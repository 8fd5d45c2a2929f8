#include "safety/no_link_open.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#if defined(__linux__)
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

namespace kuzo::safety {
namespace {

namespace fs = std::filesystem;

constexpr int dir_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Folders on the way need only be searchable, as in an ordinary lookup.
#if defined(O_PATH)
constexpr int pass_flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int pass_flags = dir_flags;
#endif

std::unexpected<Error> refused_or_os(int err, const char* call) {
    if (err == ELOOP) return fail("symlink refused", ErrorKind::symlink_refused);
    return fail_os(err, call);
}

// O_NOFOLLOW with O_DIRECTORY may report a link as "not a directory".
int classify(int parent, const char* name, int err) {
    if (err != ENOTDIR) return err;
    struct stat st {};
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) return ELOOP;
    return err;
}

}  // namespace

Result<UniqueFd> open_dir_no_links_stepwise(const fs::path& absolute) {
    if (!absolute.is_absolute()) return fail_os(EINVAL, "open");
    std::vector<std::string> names;
    for (const fs::path& part : absolute.relative_path()) {
        const std::string& name = part.native();
        if (name.empty() || name == ".") continue;
        // Resolved paths hold no "..": one here could climb out of what was checked.
        if (name == "..") return fail_os(EINVAL, "openat");
        names.push_back(name);
    }
    UniqueFd at(::open("/", names.empty() ? dir_flags : pass_flags));
    if (!at) return fail_os(errno, "open");
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        UniqueFd next(::openat(at.get(), name.c_str(), i + 1 == names.size() ? dir_flags : pass_flags));
        if (!next) return refused_or_os(classify(at.get(), name.c_str(), errno), "openat");
        at = std::move(next);
    }
    return at;
}

Result<UniqueFd> open_dir_no_links(const fs::path& absolute) {
    if (!absolute.is_absolute()) return fail_os(EINVAL, "open");
    for (const fs::path& part : absolute) {
        if (part == "..") return fail_os(EINVAL, "open");
    }
#if defined(__APPLE__) && defined(O_NOFOLLOW_ANY)
    UniqueFd fd(::open(absolute.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW_ANY | O_CLOEXEC));
    if (!fd) return refused_or_os(errno, "open");
    return fd;
#elif defined(__linux__) && defined(SYS_openat2)
    open_how how{};
    how.flags = static_cast<std::uint64_t>(dir_flags);
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, absolute.c_str(), &how, sizeof how);
    if (fd >= 0) return UniqueFd(static_cast<int>(fd));
    int err = errno;
    // Older kernels, or a sandbox that filters the call.
    if (err == ENOSYS || err == EPERM || err == E2BIG) return open_dir_no_links_stepwise(absolute);
    // Only to choose the message: the link may be the last component.
    if (err == ENOTDIR) err = classify(AT_FDCWD, absolute.c_str(), err);
    return refused_or_os(err, "openat2");
#else
    return open_dir_no_links_stepwise(absolute);
#endif
}

}  // namespace kuzo::safety
