#include "support/child_process.hpp"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <exception>

namespace kuzo::test {

std::string in_child(const std::function<std::string()>& body, unsigned guard_seconds) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        ::close(pipe_fds[0]);
        if (guard_seconds > 0) ::alarm(guard_seconds);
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
        [[maybe_unused]] auto n = ::write(pipe_fds[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string report;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
        report.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (guard_seconds > 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
        return "blocked until the guard ended it";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child died: " + report;
    return report;
}

std::string run_unprivileged(const std::function<std::string()>& body) {
    if (::geteuid() != 0) return in_child(body);
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) return std::string(skip_mark) + " no unprivileged account to switch to";
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    return in_child([&]() -> std::string {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
            return std::string(skip_mark) + " cannot drop root privileges here";
        }
        return body();
    });
}

}  // namespace kuzo::test
