/*
 * Gives a few system calls one signature each and picks the Linux, macOS or fallback form at
 * compile time. The functions report failure as -1 with errno, while the bind mount keeps the
 * error number for why_not().
 */
#include "support/platform.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/mount.h>
#endif

#include <cerrno>
#include <cstring>

namespace kuzo::test {

int pipe_cloexec(int fds[2]) {
#if defined(__linux__)
    return ::pipe2(fds, O_CLOEXEC);
#else
    // No child is started while the tests set up their pipes, so the gap before the flag is harmless.
    if (::pipe(fds) != 0) return -1;
    for (int i = 0; i < 2; ++i) {
        if (::fcntl(fds[i], F_SETFD, FD_CLOEXEC) != 0) {
            // close() may change errno, so the error from fcntl is carried past both calls.
            const int saved = errno;
            ::close(fds[0]);
            ::close(fds[1]);
            errno = saved;
            return -1;
        }
    }
    return 0;
#endif
}

int exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
#if defined(__linux__)
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
#elif defined(__APPLE__)
    return ::renamex_np(a.c_str(), b.c_str(), RENAME_SWAP);
#else
    (void)a;
    (void)b;
    errno = ENOSYS;
    return -1;
#endif
}

BindMount::BindMount(const std::filesystem::path& source, const std::filesystem::path& target) : target_(target) {
#if defined(__linux__)
    mounted_ = ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
    // Saved at once, before another call can overwrite errno.
    error_ = mounted_ ? 0 : errno;
#else
    (void)source;
    error_ = ENOTSUP;
#endif
}

BindMount::~BindMount() {
#if defined(__linux__)
    // MNT_DETACH takes the mount out of the tree even while something still uses it, where a plain
    // unmount would fail as busy.
    if (mounted_) ::umount2(target_.c_str(), MNT_DETACH);
#endif
}

std::string BindMount::why_not() const { return std::string("cannot bind-mount here: ") + std::strerror(error_); }

}  // namespace kuzo::test
