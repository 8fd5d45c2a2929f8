#pragma once

// The engine child process: where to find it, how to start it, and its signals.

#include <sys/types.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "tray/app_paths.hpp"

namespace kuzo::tray {

// The engine's file name beside the application's executable.
inline constexpr const char* engine_file_name = "kuzo-cleaner-engine";
// Looked up through PATH when the engine is not beside the executable: the name it is installed under.
inline constexpr const char* engine_fallback_name = engine_file_name;

// Where Homebrew and Docker live; an app started from the Finder gets a PATH without them.
inline constexpr std::array<std::string_view, 2> extra_engine_path{"/opt/homebrew/bin", "/usr/local/bin"};

// The engine's PATH: the app's (the system default when it has none) with the folders of
// extra_engine_path appended where missing.
std::string engine_search_path(const char* app_path);

// The program handed to the launcher for an application at `exe_path`:
// the engine beside it when that is an existing regular file, else the bare fallback name.
std::string locate_engine(const std::optional<std::filesystem::path>& exe_path);

// locate_engine for the executable `app` says.
std::string locate_engine(const AppLocation& app);

// How a child is started besides its program and arguments.
struct ChildOptions {
    // Standard output and error go here instead of the null device (the descriptors are not
    // taken over).
    int output_fd = -1;
    int error_fd = -1;
    // Lowest scheduling priority (and on macOS the background QoS): it must not slow the user down.
    bool background = false;
};

// Niceness of a background child.
inline constexpr int background_niceness = 19;

// Owns one engine child from spawn until it is reaped. A child still running when
// the owner is dropped is killed with its group and reaped, so no process outlives its owner.
class EngineProcess {
public:
    // Starts `program` (looked up through the app's PATH when it has no slash) with `args` and
    // its standard streams on the null device (but where `start` says), in a process group of its own, with every
    // signal at its default action and none blocked. The environment (PATH completed by engine_search_path) and working
    // directory are inherited.
    static Result<EngineProcess> spawn(const std::string& program, const std::vector<std::string>& args,
                                       const ChildOptions& start = {});

    EngineProcess(EngineProcess&& other) noexcept;
    EngineProcess& operator=(EngineProcess&& other) noexcept;
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;
    ~EngineProcess();

    pid_t pid() const { return pid_; }

    // SIGSTOP / SIGCONT to the engine's process group, so what it started pauses with it;
    // delivery failures are ignored.
    void pause() const;
    void resume() const;

    // SIGTERM and SIGCONT to the group, a wait of at most two seconds for the engine to end,
    // then SIGKILL to whatever of the group is left (and a last second's wait). Never blocks
    // longer than that: an engine that outlasts even SIGKILL is reaped off the main thread.
    void stop();

    // Non-blocking: true once the child has exited, or when the query itself fails.
    bool try_reap();
    // How a child that try_reap saw end ended: its exit status, or 128 + the signal that
    // ended it; none before that or when the query failed.
    std::optional<int> exit_status() const { return exit_status_; }

private:
    explicit EngineProcess(pid_t pid) : pid_(pid) {}
    void kill_and_reap();

    pid_t pid_ = -1;  // -1 once reaped
    std::optional<int> exit_status_;
};

}  // namespace kuzo::tray
