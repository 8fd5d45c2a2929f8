/*
 * Mounts a size-limited tmpfs over a folder, switches it between read-only and writable, and fills
 * a file until no more bytes fit. A failed mount does not throw: the object remembers the reason,
 * and later calls do nothing or return false, so a test can ask `mounted` first and skip.
 */
#include "support/tmpfs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#if defined(__linux__)
#include <sys/mount.h>
#endif

#include "support/temp_home.hpp"

namespace kuzo::test {

TmpfsMount::TmpfsMount(std::filesystem::path at, std::uint64_t bytes)
    : at_(std::move(at)), options_("size=" + std::to_string(bytes) + ",mode=0755") {
    make_dirs(at_);
#if defined(__linux__)
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, options_.c_str()) == 0;
    // errno is read straight after the failed mount, before another system call can overwrite it.
    if (!mounted_) why_not_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
#else
    why_not_ = "tmpfs mounts are a Linux test fixture";
#endif
}

TmpfsMount::~TmpfsMount() {
#if defined(__linux__)
    // MNT_DETACH takes the mount out of the tree at once even if a file in it is still open; a
    // plain unmount would fail as busy.
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
#endif
}

bool TmpfsMount::set_read_only(bool read_only) {
#if defined(__linux__)
    const unsigned long flags = MS_REMOUNT | (read_only ? MS_RDONLY : 0);
    // The remount repeats the original options, so the size limit and mode are stated again along
    // with the read-only flag.
    return mounted_ && ::mount("tmpfs", at_.c_str(), "tmpfs", flags, options_.c_str()) == 0;
#else
    (void)read_only;
    return false;
#endif
}

std::uint64_t fill_to_the_last_byte(const std::filesystem::path& path) {
    if (path.has_parent_path()) make_dirs(path.parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // 0 means either that the file could not be opened or that not one byte fitted.
    if (fd < 0) return 0;
    std::uint64_t written = 0;
    std::vector<char> block(64 * 1024, 'f');
    // Large blocks first, then single bytes, so not even a tail is left.
    for (std::size_t size = block.size(); size > 0; size /= 2) {
        // Each size repeats until a write fails or returns 0, and short writes count by what was
        // really written. The sizes halve from 65536 down to 1, and 1 / 2 = 0 ends the outer loop.
        for (;;) {
            const ssize_t n = ::write(fd, block.data(), size);
            if (n <= 0) break;
            written += static_cast<std::uint64_t>(n);
        }
    }
    ::close(fd);
    return written;
}

}  // namespace kuzo::test
