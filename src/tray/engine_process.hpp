#pragma once

// The engine child process: where to find it, how to start it, and its signals.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"

namespace kuzo::tray {

// The engine's file name beside the application's executable.
inline constexpr const char* engine_file_name = "kuzo-cleaner-engine";
// Looked up through PATH when the engine is not beside the executable.
inline constexpr const char* engine_fallback_name = "kuzo-cleaner";

// The program handed to the launcher for an application at `exe_path`:
// the engine beside it when that is an existing regular file, else the bare fallback name.
std::string locate_engine(const std::optional<std::filesystem::path>& exe_path);

// locate_engine for the running executable (application_executable()).
std::string locate_engine();

// Owns one engine child from spawn until it is reaped. A child still running when
// the owner is dropped is killed and reaped, so no process outlives its owner.
class EngineProcess {
public:
    // Starts `program` (looked up through PATH when it has no slash) with
    // `args` and its standard streams on the null device; the environment
    // and working directory are inherited.
    static Result<EngineProcess> spawn(const std::string& program, const std::vector<std::string>& args);

    EngineProcess(EngineProcess&& other) noexcept;
    EngineProcess& operator=(EngineProcess&& other) noexcept;
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;
    ~EngineProcess();

    pid_t pid() const { return pid_; }

    // SIGSTOP / SIGCONT to the child's process id only; delivery failures are ignored.
    void pause() const;
    void resume() const;

    // SIGCONT when `paused`, then SIGTERM and a blocking wait (its error ignored).
    void stop(bool paused);

    // Non-blocking: true once the child has exited, or when the query itself fails.
    bool try_reap();

private:
    explicit EngineProcess(pid_t pid) : pid_(pid) {}
    void kill_and_reap();

    pid_t pid_ = -1;  // -1 once reaped
};

}  // namespace kuzo::tray
