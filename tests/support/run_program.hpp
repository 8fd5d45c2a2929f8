#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kuzo::test {

struct ProgramRun {
    int exit_code = -1;  // -1 when killed by a signal
    int term_signal = 0;
    std::string out;
    std::string err;
};

struct ProgramOptions {
    // Environment overrides; a value of std::nullopt removes the variable.
    std::map<std::string, std::optional<std::string>> env;
    std::optional<std::string> stdin_text;     // none: standard input is /dev/null
    std::optional<std::string> cwd{};          // none: the test's working folder
    std::optional<std::string> stdout_file{};  // none: standard output is captured
    // Standard error on a pseudo-terminal (raw mode) instead of a pipe; `err`
    // then holds every byte written to that terminal.
    bool stderr_on_terminal = false;
    // When standard output first shows `prompt`, `answer` runs (it may change what the program
    // will find) and what it returns goes to standard input, which is then closed. Takes the place
    // of `stdin_text`.
    std::optional<std::string> prompt{};
    std::function<std::string()> answer{};
};

// Runs a program with arguments and waits for it, capturing both output streams.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const ProgramOptions& options = {});

// Starts a program without waiting for it: standard input and standard error are /dev/null,
// standard output is `stdout_fd` (/dev/null when negative). SIGPIPE, SIGINT, SIGTERM and SIGHUP
// are reset to their defaults, as a shell does for a pipeline. The caller reaps the returned process.
int start_program(const std::string& program, const std::vector<std::string>& args, const ProgramOptions& options = {},
                  int stdout_fd = -1);

// The engine under test: the one built here, unless KUZO_TEST_ENGINE names another.
std::string engine_path();

// The built engine, run with HOME (and optionally PATH) set by the caller.
ProgramRun run_engine(const std::vector<std::string>& args, const ProgramOptions& options = {});

}  // namespace kuzo::test
