#include "engine/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "common/os.hpp"

extern char** environ;

namespace kuzo::engine {
namespace {

// Spawn settings keep the first failure of setting them up: a child started without them could
// write where it must not, or start with the ending signals held.
class SpawnActions {
public:
    SpawnActions() : error_(posix_spawn_file_actions_init(&actions_)), initialised_(error_ == 0) {}
    ~SpawnActions() {
        if (initialised_) posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    // Standard output and error of the child go to /dev/null.
    void discard_output() {
        for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
            if (error_ == 0) error_ = posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", O_WRONLY, 0);
        }
    }
    Result<posix_spawn_file_actions_t*> get() {
        if (error_ != 0) return fail(Error::os(error_).context("prepare the child's output"));
        return &actions_;
    }

private:
    posix_spawn_file_actions_t actions_{};
    int error_;
    bool initialised_;
};

// The outside program being waited for. A signal that ends the engine ends it first, so that
// nothing the engine started runs on (brew, docker or xcrun deleting after the user said stop).
std::atomic<pid_t> running_child{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

constexpr std::array<int, 3> ending_signals{SIGTERM, SIGHUP, SIGINT};

void sleep_briefly() {
    timespec step{0, 10'000'000};
    ::nanosleep(&step, nullptr);
}

// Async-signal-safe calls only. SA_RESETHAND has put the default action back, so the signal,
// raised again here and delivered when the handler returns, ends the engine as before.
void end_child_then_exit(int sig) {
    const int saved_errno = errno;
    const pid_t child = running_child.exchange(0);
    if (child > 0) {
        ::kill(child, SIGTERM);
        ::kill(child, SIGCONT);
        bool gone = false;
        for (int step = 0; step < 150 && !gone; ++step) {  // 1.5 s
            int status = 0;
            const pid_t r = ::waitpid(child, &status, WNOHANG);
            gone = r == child || (r < 0 && errno != EINTR);
            if (!gone) sleep_briefly();
        }
        if (!gone) {
            ::kill(child, SIGKILL);
            int status = 0;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    ::raise(sig);
    errno = saved_errno;
}

// While alive: the ending signals (those not ignored) run end_child_then_exit, and are held
// back from the moment the child is spawned until running_child names it.
class ChildGuard {
public:
    ChildGuard() {
        sigset_t ending;
        sigemptyset(&ending);
        for (const int sig : ending_signals) sigaddset(&ending, sig);
        ::pthread_sigmask(SIG_BLOCK, &ending, &outer_mask_);
        for (std::size_t i = 0; i < ending_signals.size(); ++i) {
            struct sigaction action {};
            action.sa_handler = end_child_then_exit;
            action.sa_mask = ending;
            action.sa_flags = SA_RESETHAND;
            ::sigaction(ending_signals[i], nullptr, &previous_[i]);
            // A signal the engine was told to ignore (nohup) stays ignored.
            installed_[i] = previous_[i].sa_handler != SIG_IGN &&
                            ::sigaction(ending_signals[i], &action, nullptr) == 0;
        }
    }
    ~ChildGuard() {
        running_child.store(0);
        for (std::size_t i = 0; i < ending_signals.size(); ++i) {
            if (installed_[i]) ::sigaction(ending_signals[i], &previous_[i], nullptr);
        }
        ::pthread_sigmask(SIG_SETMASK, &outer_mask_, nullptr);
    }
    ChildGuard(const ChildGuard&) = delete;
    ChildGuard& operator=(const ChildGuard&) = delete;

    // The mask the child starts with: the engine's own, not the one held here.
    const sigset_t& outer_mask() const { return outer_mask_; }

    // From here on an ending signal ends `child` first.
    void watch(pid_t child) {
        running_child.store(child);
        ::pthread_sigmask(SIG_SETMASK, &outer_mask_, nullptr);
    }

private:
    sigset_t outer_mask_{};
    std::array<struct sigaction, ending_signals.size()> previous_{};
    std::array<bool, ending_signals.size()> installed_{};
};

class SpawnSignals {
public:
    explicit SpawnSignals(const sigset_t& mask) : error_(posix_spawnattr_init(&attr_)), initialised_(error_ == 0) {
        if (error_ == 0) error_ = posix_spawnattr_setsigmask(&attr_, &mask);
        if (error_ == 0) error_ = posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnSignals() {
        if (initialised_) posix_spawnattr_destroy(&attr_);
    }
    SpawnSignals(const SpawnSignals&) = delete;
    SpawnSignals& operator=(const SpawnSignals&) = delete;
    Result<posix_spawnattr_t*> get() {
        if (error_ != 0) return fail(Error::os(error_).context("prepare the child's signal mask"));
        return &attr_;
    }

private:
    posix_spawnattr_t attr_{};
    int error_;
    bool initialised_;
};

// Waits for the child's exit without reaping it, so that its id cannot be reused before
// running_child stops naming it.
Result<void> wait_for_exit(pid_t pid) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) return fail_os(errno);
    }
    return {};
}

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
    if (output == Output::discard) actions.discard_output();
    KUZO_TRY(files, actions.get(), "start " + owned[0]);
    // Our own buffered output must come before anything the child writes.
    std::fflush(stdout);
    std::fflush(stderr);

    ChildGuard guard;
    SpawnSignals signals(guard.outer_mask());
    KUZO_TRY(mask, signals.get(), "start " + owned[0]);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, owned[0].c_str(), *files, *mask, argv.data(), environ);
    if (rc != 0) return fail_os(rc);
    guard.watch(pid);

    if (auto exited = wait_for_exit(pid); !exited) return fail(exited.error());
    running_child.store(0);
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

bool docker_daemon_answers() {
    auto status = run_and_wait("docker", {"info"}, Output::discard);
    return status && status->success();
}

}  // namespace kuzo::engine
