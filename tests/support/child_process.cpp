/*
 * Runs a test's body in a forked child and brings its report back as text over a pipe, so whatever
 * process-wide state the body changes ends with the child. How the child ended becomes text too: a
 * signal or a nonzero exit gives a report that is not empty, which counts as a failure. On Linux a
 * second route traces the child with ptrace, so the parent can act while the child is held at the
 * entry of one file-opening call.
 */
#include "support/child_process.hpp"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>

#if defined(__linux__)
#include <sys/ptrace.h>
#include <sys/syscall.h>
#endif

namespace kuzo::test {
namespace {

// In the child: runs `body`, writes its report to `fd` and ends the child.
[[noreturn]] void report_and_exit(const std::function<std::string()>& body, int fd) {
    // An exception must not reach the test framework here: the child would run on as a
    // second copy of the test program.
    std::string report;
    try {
        report = body();
    } catch (const std::exception& e) {
        report = std::string("threw: ") + e.what();
    } catch (...) {
        report = "threw";
    }
    // `_exit` runs no exit handlers and flushes no stdio buffers, so output the test program had
    // buffered before the fork is not printed twice.
    [[maybe_unused]] auto n = ::write(fd, report.data(), report.size());
    ::_exit(0);
}

// Takes over `fd` and closes it. End of file comes only once every write end is closed, so the
// parent must close its own copy first.
std::string read_all(int fd) {
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

}  // namespace

std::string in_child(const std::function<std::string()>& body, unsigned guard_seconds) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        ::close(pipe_fds[0]);
        // A pending alarm is not inherited through fork, so it has to be set in the child.
        if (guard_seconds > 0) ::alarm(guard_seconds);
        report_and_exit(body, pipe_fds[1]);
    }
    ::close(pipe_fds[1]);
    // Reading comes before waiting: a child blocked on a full pipe could never exit to be reaped.
    const std::string report = read_all(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (guard_seconds > 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
        return "blocked until the guard ended it";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child died: " + report;
    return report;
}

#if defined(__linux__)
namespace {

std::string untraceable() { return std::string(skip_mark) + " the child cannot be traced here"; }

// ptrace takes its address and data as pointers, whatever they hold.
void* as_argument(std::uint64_t value) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(value)); }

// The path a call that opens a file is given, when `info` is the entry into one.
std::optional<std::string> opened_path(pid_t pid, const __ptrace_syscall_info& info) {
    if (info.op != PTRACE_SYSCALL_INFO_ENTRY) return std::nullopt;
    std::uint64_t address = 0;
    // These two calls take a folder descriptor first, so the path is their second argument; plain
    // open has it first.
    if (info.entry.nr == SYS_openat || info.entry.nr == SYS_openat2) {
        address = info.entry.args[1];
#if defined(SYS_open)
    } else if (info.entry.nr == SYS_open) {
        address = info.entry.args[0];
#endif
    } else {
        return std::nullopt;
    }
    std::string text;
    // Reads the child's memory one word at a time. With 8-byte words a 10-character path takes two
    // reads, the second ending at its third byte, the zero. A text with no zero byte within 4096
    // bytes counts as no path.
    for (std::size_t at = 0; at < 4096; at += sizeof(long)) {
        // The word read is the return value, so -1 may be real data; only errno, cleared
        // beforehand, tells an error from it.
        errno = 0;
        const long word = ::ptrace(PTRACE_PEEKDATA, pid, as_argument(address + at), nullptr);
        if (errno != 0) return std::nullopt;
        const auto* bytes = reinterpret_cast<const char*>(&word);
        for (std::size_t i = 0; i < sizeof word; ++i) {
            if (bytes[i] == '\0') return text;
            text += bytes[i];
        }
    }
    return std::nullopt;
}

}  // namespace

Interrupted in_child_at_open(const std::function<std::string()>& body, const std::string& path,
                             const std::function<void()>& meanwhile) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return {"pipe failed"};
    const pid_t pid = ::fork();
    if (pid < 0) return {"fork failed"};
    if (pid == 0) {
        ::close(pipe_fds[0]);
        // If tracing is refused, the child reports a skip and exits. The parent's first wait then
        // finds it ended and takes that report from the pipe.
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            report_and_exit(untraceable, pipe_fds[1]);
        }
        report_and_exit(body, pipe_fds[1]);
    }
    ::close(pipe_fds[1]);
    Interrupted outcome;
    int status = 0;
    // `ended` means there is no stopped child left to resume or reap. A body that finishes without
    // stopping gets here with it true, skips the loop and still has its report read.
    bool ended = ::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status);
    // The first stop is `trace_from_here`: from there on each call the child makes stops it twice.
    if (!ended &&
        ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, as_argument(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL)) != 0) {
        ::kill(pid, SIGKILL);
        outcome.report = untraceable();
    }
    // Starting from 0 swallows the initial SIGSTOP; passing it on would stop the child again.
    int signal = 0;
    while (!ended && outcome.report.empty()) {
        if (::ptrace(PTRACE_SYSCALL, pid, nullptr, as_argument(static_cast<std::uint64_t>(signal))) != 0) {
            ::kill(pid, SIGKILL);
            outcome.report = untraceable();
            break;
        }
        ended = ::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status);
        if (ended) break;
        signal = 0;
        // PTRACE_O_TRACESYSGOOD sets bit 0x80 on system call stops, so they show as 0x85 where
        // SIGTRAP is 5, and a real SIGTRAP is still passed on.
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            signal = WSTOPSIG(status);  // the child's own signal, passed on
            continue;
        }
        __ptrace_syscall_info info{};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, as_argument(sizeof info), &info) <= 0) continue;
        // The comparison is on text: "a" does not match "/x/a", even if both lead to the same
        // file. The kernel has not yet looked the path up, so this very call sees what `meanwhile`
        // changed. Detaching then lets the child run on untraced.
        if (opened_path(pid, info) == path) {
            meanwhile();
            outcome.interrupted = true;
            ::ptrace(PTRACE_DETACH, pid, nullptr, 0);
            break;
        }
    }
    std::string report = read_all(pipe_fds[0]);
    // A child that ended inside the loop was already reaped there, and `status` holds its result.
    if (!ended) ::waitpid(pid, &status, 0);
    // This goes before the exit check, which would report a child killed above as having died by
    // itself.
    if (!outcome.report.empty()) return outcome;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report = "child died: " + report;
    outcome.report = std::move(report);
    return outcome;
}

// For use only in a body run by `in_child_at_open`: with no tracer to resume it, the process would
// stay stopped until a SIGCONT.
void trace_from_here() { ::raise(SIGSTOP); }
#else
Interrupted in_child_at_open(const std::function<std::string()>&, const std::string&, const std::function<void()>&) {
    return {std::string(skip_mark) + " the child is traced on Linux only"};
}

void trace_from_here() {}
#endif

std::string run_unprivileged(const std::function<std::string()>& body) {
    if (::geteuid() != 0) return in_child(body);
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) return std::string(skip_mark) + " no unprivileged account to switch to";
    // The ids are copied out because `getpwnam` returns storage that a later lookup may overwrite.
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    return in_child([&]() -> std::string {
        // The user id goes last: once root is given up, the groups can no longer be changed.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
            return std::string(skip_mark) + " cannot drop root privileges here";
        }
        return body();
    });
}

}  // namespace kuzo::test
