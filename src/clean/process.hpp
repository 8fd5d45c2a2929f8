#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace kuzo::clean {

struct ExitStatus {
    bool exited = false;  // false: ended by a signal
    int code = 0;
    int signal = 0;

    bool success() const { return exited && code == 0; }
    // "exit status: 1" or "signal: 9 (SIGKILL)"
    std::string describe() const;
};

enum class Output { inherit, discard };

// Starts `program` through PATH with an argument vector (no shell) and waits for it.
// Fails only when the program cannot be started.
Result<ExitStatus> run_and_wait(std::string_view program, std::initializer_list<std::string_view> args, Output output);

// True when `which <tool>` starts and exits with status 0.
bool command_exists(std::string_view tool);

// True when the Xcode simulators can be driven: `xcrun` is found and `xcode-select -p` succeeds.
// Every Mac has an `xcrun` stub, which without the developer tools asks to install them.
bool simulators_available();

// True when `docker info` starts and exits with status 0 (the Docker daemon answers).
bool docker_daemon_answers();

}  // namespace kuzo::clean
