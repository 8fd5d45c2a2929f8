#pragma once

// Starting another program: one place that sets up posix_spawn, so that every child gets the
// streams, signals and environment its caller asked for, and a failed set-up never starts one.

#include <signal.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"

namespace kuzo {

// One standard stream of the child.
struct ChildStream {
    enum class Kind { inherit, null, descriptor, file };
    Kind kind = Kind::inherit;
    int fd = -1;       // descriptor: one of ours, duplicated onto the stream
    std::string path;  // file: opened write-only

    static ChildStream inherit() { return {}; }
    static ChildStream null() { return {.kind = Kind::null, .fd = -1, .path = {}}; }
    static ChildStream from(int fd) { return {.kind = Kind::descriptor, .fd = fd, .path = {}}; }
    static ChildStream to_file(std::string path) { return {.kind = Kind::file, .fd = -1, .path = std::move(path)}; }
};

struct SpawnOptions {
    ChildStream input;
    ChildStream output;
    ChildStream errors;
    // The child leads a process group of its own.
    bool new_process_group = false;
    // Signals set back to their default action in the child.
    std::optional<sigset_t> default_signals;
    // The signals the child starts with blocked; none: the caller's.
    std::optional<sigset_t> mask;
    // "NAME=value" entries, ending in a null pointer; null: this process's environment.
    char* const* environment = nullptr;
    // Looked up through PATH when it has no slash; else the program path is used as given.
    bool search_path = true;
    // The child's working folder; none: the caller's.
    std::optional<std::string> working_folder;
    // On macOS the child runs at the background quality of service; elsewhere nothing changes.
    bool background_qos = false;
};

// Every signal that can be set back to its default action.
sigset_t all_signals();

// Starts `argv[0]` with the arguments `argv`. A failure to start is the plain OS error; a failure
// to set the child up says which part.
Result<pid_t> spawn(const std::vector<std::string>& argv, const SpawnOptions& options);

}  // namespace kuzo
