/*
 * Runs a callable in a forked child and carries its text back through a pipe, so a test body can
 * lose root while the parent process keeps it. The ids are chosen before the fork; the parent then
 * reads to end of file and only afterwards reaps the child.
 */
#include "unprivileged.hpp"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kuzo::tray::test {

std::string run_unprivileged(const std::function<std::string()>& body) {
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    if (uid == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr) return std::string(skip_mark) + " no unprivileged account to switch to";
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
    }
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        ::close(pipe_fds[0]);
        std::string report;
        // Groups go first: once setuid has given up root, the other two calls would be refused.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
            report = std::string(skip_mark) + " cannot drop root privileges here";
        } else {
            report = body();
        }
        [[maybe_unused]] auto n = ::write(pipe_fds[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string report;
    char buffer[512];
    // Drained before waitpid, since a report larger than the pipe's buffer would leave the child
    // blocked in write.
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
        report.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child died: " + report;
    return report;
}

}  // namespace kuzo::tray::test
