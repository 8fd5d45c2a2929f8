/*
 * Looks up processes through the text files in /proc and waits for things that take a moment to
 * happen. The state, parent and group lookups share one parser, which returns empty text for a
 * process that cannot be read, and each lookup turns that into its own answer. A result describes
 * one moment only, as a process may end right afterwards.
 */
#include "support/processes.hpp"

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

namespace kuzo::test {

namespace {

// The fields of /proc/<pid>/stat after "(comm)": state first, then ppid, pgrp ...
std::string stat_after_command(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "pid (comm) S ...": the command may hold spaces and parentheses.
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return {};
    // In "12 (a) b) S 1 12" the last parenthesis ends the name, and the state S stands two
    // characters after it.
    return stat.substr(close + 2);
}

}  // namespace

char process_state(pid_t pid) {
    const std::string rest = stat_after_command(pid);
    return rest.empty() ? '?' : rest.front();
}

pid_t parent_process(pid_t pid) {
    std::istringstream rest(stat_after_command(pid));
    char state = 0;
    long parent = -1;
    return rest >> state >> parent ? static_cast<pid_t>(parent) : -1;
}

bool process_dead(pid_t pid) {
    const char state = process_state(pid);
    return state == '?' || state == 'Z' || state == 'X';
}

std::vector<pid_t> live_in_group(pid_t group) {
    std::vector<pid_t> out;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return out;
    while (const dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        // Keeps only names that are a number throughout; "self" gives 0 and is skipped.
        if (pid <= 0 || *end != '\0') continue;
        std::istringstream fields(stat_after_command(static_cast<pid_t>(pid)));
        char state = '?';
        long parent = 0, pgrp = 0;
        // A process that ended after its folder was listed has no fields left to read.
        if (!(fields >> state >> parent >> pgrp)) continue;
        if (pgrp == group && state != 'Z' && state != 'X') out.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
    return out;
}

pid_t read_pid_file(const std::filesystem::path& file) {
    pid_t pid = -1;
    eventually([&] {
        std::ifstream in(file);
        return static_cast<bool>(in >> pid) && pid > 0;
    });
    return pid;
}

std::size_t entries_in(const std::filesystem::path& folder) {
    std::error_code ec;
    std::size_t n = 0;
    // With an error_code the iterator does not throw: an error ends the loop.
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        ++n;
    }
    return n;
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace kuzo::test
