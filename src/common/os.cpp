/*
 * Gives macOS and Linux one set of functions, with the body for the platform chosen when
 * compiling. The functions share no state and need no order of calls. Where a call can fail, the
 * caller gets an error, an empty optional or an empty name.
 */
#include "common/os.hpp"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <unistd.h>

#if defined(__APPLE__)
#include <fcntl.h>
#include <mach-o/dyld.h>
#include <pthread.h>
#include <sys/mount.h>
#include <sys/param.h>
#else
#include <sys/statfs.h>
#include <sys/syscall.h>
#endif

namespace kuzo::os {

Result<FsStats> fs_stats(const char* path) {
    struct statfs st {};
    if (statfs(path, &st) != 0) return fail_os(errno, "statfs");
    return FsStats{static_cast<std::uint64_t>(st.f_bsize), static_cast<std::uint64_t>(st.f_blocks),
                   static_cast<std::uint64_t>(st.f_bavail)};
}

std::optional<std::filesystem::path> executable_path() {
#if defined(__APPLE__)
    std::uint32_t size = 0;
    // With no room given, this call only stores the needed size; the second one fills the buffer.
    _NSGetExecutablePath(nullptr, &size);
    std::vector<char> buffer(size + 1, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) return std::nullopt;
    char resolved[PATH_MAX];
    // If links cannot be resolved, the path as the loader gave it is still returned.
    if (realpath(buffer.data(), resolved) == nullptr) return std::filesystem::path(buffer.data());
    return std::filesystem::path(resolved);
#else
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return p;
#endif
}

Result<void> flush_to_disk(int fd) {
#if defined(__APPLE__)
    if (::fcntl(fd, F_FULLFSYNC) == 0) return {};
#endif
    // When F_FULLFSYNC was refused, success or failure rests on fsync alone, and its errno is the
    // one reported.
    if (::fsync(fd) != 0) return fail_os(errno, "fsync");
    return {};
}

std::string signal_name(int signal) {
#if defined(__APPLE__)
    // Keeps the index inside the system's table of names.
    if (signal <= 0 || signal >= NSIG) return {};
    // The table holds lower-case names without the prefix: 9 gives "kill", which becomes
    // "SIGKILL".
    std::string name = sys_signame[signal];
    for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return "SIG" + name;
#else
    const char* abbrev = sigabbrev_np(signal);
    return abbrev == nullptr ? std::string{} : std::string("SIG") + abbrev;
#endif
}

bool is_main_thread() {
#if defined(__APPLE__)
    return pthread_main_np() != 0;
#else
    // On Linux the main thread's id equals the process id.
    return static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
#endif
}

timespec modification_time(const struct stat& st) {
#if defined(__APPLE__)
    return st.st_mtimespec;
#else
    return st.st_mtim;
#endif
}

timespec change_time(const struct stat& st) {
#if defined(__APPLE__)
    return st.st_ctimespec;
#else
    return st.st_ctim;
#endif
}

}  // namespace kuzo::os
