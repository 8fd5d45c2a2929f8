#pragma once

// flock's exclusive lock with a bounded wait. A holder that is stopped (the menu-bar app pauses
// its engine with SIGSTOP, a shell with Ctrl-Z) must not hang everyone behind it for ever.

#include <chrono>

#include "common/error.hpp"

namespace kuzo {

// Takes the exclusive lock on `fd`, trying every 10 ms for at most `wait`. Fails with the OS
// error, or with EWOULDBLOCK's when another holder kept it all that time. Released when the
// descriptor's last copy is closed.
Result<void> lock_exclusively(int fd, std::chrono::milliseconds wait);

}  // namespace kuzo
