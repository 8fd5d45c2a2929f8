/*
 * Polls a non-blocking flock until it succeeds, fails for good or runs out of time, measured on
 * the steady clock so that a changed system time does not matter.
 */
#include "common/file_lock.hpp"

#include <sys/file.h>

#include <cerrno>
#include <thread>

namespace kuzo {

Result<void> lock_exclusively(int fd, std::chrono::milliseconds wait) {
    using namespace std::chrono_literals;
    const auto give_up = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return {};
        const int errnum = errno;
        if (errnum != EWOULDBLOCK && errnum != EINTR) return fail_os(errnum, "flock");
        // Checked after an attempt, so a wait of zero still tries once.
        if (std::chrono::steady_clock::now() >= give_up) return fail_os(EWOULDBLOCK, "flock");
        std::this_thread::sleep_for(10ms);
    }
}

}  // namespace kuzo
