#include "engine/process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "common/os.hpp"

extern char** environ;

namespace kuzo::engine {
namespace {

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
};

}  // namespace

std::string ExitStatus::describe() const {
    if (exited) return fmt::format("exit status: {}", code);
    const std::string name = os::signal_name(signal);
    return name.empty() ? fmt::format("signal: {}", signal) : fmt::format("signal: {} ({})", signal, name);
}

Result<ExitStatus> run_and_wait(std::string_view program, std::initializer_list<std::string_view> args,
                                Output output) {
    std::vector<std::string> owned{std::string(program)};
    for (auto a : args) owned.emplace_back(a);
    std::vector<char*> argv;
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);

    SpawnActions actions;
    if (output == Output::discard) {
        posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    // Our own buffered output must come before anything the child writes.
    std::fflush(stdout);
    std::fflush(stderr);

    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, owned[0].c_str(), actions.get(), nullptr, argv.data(), environ);
    if (rc != 0) return fail_os(rc);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return fail_os(errno);
    }
    ExitStatus out;
    if (WIFEXITED(status)) {
        out.exited = true;
        out.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        out.signal = WTERMSIG(status);
    }
    return out;
}

bool command_exists(std::string_view tool) {
    auto status = run_and_wait("which", {tool}, Output::discard);
    return status && status->success();
}

bool simulators_available() {
    if (!command_exists("xcrun")) return false;
    auto status = run_and_wait("xcode-select", {"-p"}, Output::discard);
    return status && status->success();
}

bool command_ok() {
    auto status = run_and_wait("docker", {"info"}, Output::discard);
    return status && status->success();
}

}  // namespace kuzo::engine
