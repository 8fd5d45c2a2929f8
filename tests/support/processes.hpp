#pragma once

// What /proc says about processes, for tests that check what a run left running.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <vector>

namespace kuzo::test {

// The state letter of /proc/<pid>/stat ('R', 'S', 'T', 'Z' ...); '?' when gone.
char process_state(pid_t pid);
// Its parent's process id; -1 when gone.
pid_t parent_process(pid_t pid);
// Gone, or a zombie that nothing runs in any more.
bool process_dead(pid_t pid);
// The processes of this process group that are not zombies.
std::vector<pid_t> live_in_group(pid_t group);
// Polls `done` every 10 ms until it holds or `limit` has passed; returns its last value.
template <class Done>
bool eventually(Done done, std::chrono::milliseconds limit = std::chrono::seconds(5));

// The process id written (as text) in `file`; waits up to five seconds for it; -1 if none came.
pid_t read_pid_file(const std::filesystem::path& file);
// Entries of a folder; 0 when it is missing.
std::size_t entries_in(const std::filesystem::path& folder);

void sleep_ms(int ms);

template <class Done>
bool eventually(Done done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return done();
        sleep_ms(10);
    }
    return true;
}

}  // namespace kuzo::test
