#include "clean/process.hpp"

#include <signal.h>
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
#include "common/spawn.hpp"
#include "clean/stop_signals.hpp"

namespace kuzo::clean {
namespace {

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
    // During a clean the signal asks it to stop and record what it did; otherwise it ends the
    // engine as before.
    if (!take_as_stop(sig)) ::raise(sig);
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
            installed_[i] = previous_[i].sa_handler != SIG_IGN && ::sigaction(ending_signals[i], &action, nullptr) == 0;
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

// Waits for the child's exit without reaping it, so that its id cannot be reused before
// running_child stops naming it.
Result<void> wait_for_exit(pid_t pid) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) return fail_os(errno, "waitid");
    }
    return {};
}

}  // namespace

std::string ExitStatus::describe() const {
    if (exited) return fmt::format("exit status: {}", code);
    const std::string name = os::signal_name(signal);
    return name.empty() ? fmt::format("signal: {}", signal) : fmt::format("signal: {} ({})", signal, name);
}

Result<ExitStatus> run_and_wait(std::string_view program, std::initializer_list<std::string_view> args, Output output) {
    std::vector<std::string> owned{std::string(program)};
    for (auto a : args) owned.emplace_back(a);

    SpawnOptions options;
    if (output == Output::discard) {
        options.output = ChildStream::null();
        options.errors = ChildStream::null();
    }
    // Our own buffered output must come before anything the child writes.
    std::fflush(stdout);
    std::fflush(stderr);

    ChildGuard guard;
    options.mask = guard.outer_mask();
    KUZO_TRY(started, spawn(owned, options));
    const pid_t pid = *started;
    guard.watch(pid);

    if (auto exited = wait_for_exit(pid); !exited) return fail(exited.error());
    running_child.store(0);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return fail_os(errno, "waitpid");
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

}  // namespace kuzo::clean
