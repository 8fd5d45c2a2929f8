/*
 * Starts real programs for the tests through `spawn`, either waiting for them and collecting their
 * output or handing back the process id at once. The waiting form gives the child one end of each
 * pipe, closes its own copies of those ends, polls both outputs until they end, and only then
 * reaps the child. Both forms build the environment the same way, from the test's own plus
 * overrides, and both throw when the program cannot be started.
 */
#include "support/run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <util.h>
#else
#include <pty.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "common/spawn.hpp"
#include "support/platform.hpp"

extern char** environ;

namespace kuzo::test {
namespace {

std::vector<std::string> build_env(const ProgramOptions& options) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        // Splits at the first '=', so "OPTS=a=b" gives the name OPTS and the value "a=b". Entries
        // without '=' are dropped.
        const auto eq = entry.find('=');
        if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [k, v] : options.env) {
        // An empty string still sets the variable, as "NAME="; only std::nullopt removes it.
        if (v) {
            vars[k] = *v;
        } else {
            vars.erase(k);
        }
    }
    std::vector<std::string> out;
    for (const auto& [k, v] : vars) out.push_back(k + "=" + v);
    return out;
}

// Close-on-exec matters here: a child that kept a copy of the write end of its own input pipe
// would never see that input end.
void pipe_or_throw(int fds[2]) {
    if (pipe_cloexec(fds) != 0) throw std::runtime_error("pipe failed");
}

}  // namespace

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const ProgramOptions& options) {
    int out_pipe[2], err_pipe[2], in_pipe[2];
    pipe_or_throw(out_pipe);
    pipe_or_throw(err_pipe);
    pipe_or_throw(in_pipe);

    SpawnOptions spawn_options;
    const bool answers = options.prompt.has_value();
    // An empty `stdin_text` still counts as given: the child then gets a pipe that is closed at
    // once, not the null stream.
    spawn_options.input = options.stdin_text || answers ? ChildStream::from(in_pipe[0]) : ChildStream::null();
    // With a file as output the pipe exists all the same; once its write end is closed below, it
    // reads as ended and `out` stays empty.
    spawn_options.output =
        options.stdout_file ? ChildStream::to_file(*options.stdout_file) : ChildStream::from(out_pipe[1]);
    if (options.stderr_on_terminal) {
        int master = -1, slave = -1;
        // Raw mode turns off output processing, so a "\n" the program writes is not read back as
        // "\r\n".
        termios raw{};
        ::cfmakeraw(&raw);
        if (::openpty(&master, &slave, nullptr, &raw, nullptr) != 0) throw std::runtime_error("openpty failed");
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave, F_SETFD, FD_CLOEXEC);
        // The terminal stands in for the pipe: its far end is read like the pipe's.
        ::close(err_pipe[0]);
        ::close(err_pipe[1]);
        err_pipe[0] = master;
        err_pipe[1] = slave;
    }
    spawn_options.errors = ChildStream::from(err_pipe[1]);
    spawn_options.working_folder = options.cwd;
    spawn_options.search_path = false;

    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    auto env_s = build_env(options);
    // These pointers lead into the strings of `env_s`, which must stay alive and unchanged until
    // `spawn` returns. The null pointer marks the end of the list.
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    spawn_options.environment = envp.data();

    // The child's ends are closed right after this, whether or not the start worked. While the
    // parent held a write end, the poll loop would never see end of file.
    const auto started = spawn(argv, spawn_options);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    ::close(in_pipe[0]);
    if (!started) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        ::close(in_pipe[1]);
        throw std::runtime_error("cannot start " + program + ": " + started.error().message());
    }
    const pid_t pid = *started;
    // Small inputs fit in the pipe buffer; a child that exits early gives EPIPE, which is fine.
    const auto give = [&](const std::string& text) {
        if (!text.empty()) [[maybe_unused]]
            auto n = ::write(in_pipe[1], text.data(), text.size());
        ::close(in_pipe[1]);
        // The -1 marks the input as given, which keeps the loop from running `answer` twice and
        // the end of the function from closing the descriptor again.
        in_pipe[1] = -1;
    };
    if (!answers) give(options.stdin_text.value_or(""));

    ProgramRun run;
    // Both streams are watched together: reading one to its end first could leave the child
    // blocked on the other's full pipe.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open_count = 2;
    char buf[65536];
    while (open_count > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
                // Searches everything received so far, not just this read, so a prompt arriving as
                // "Contin" and then "ue?" is still found.
                if (i == 0 && in_pipe[1] >= 0 && run.out.find(*options.prompt) != std::string::npos)
                    give(options.answer());
            } else if (n == 0 || errno != EINTR) {
                // A terminal whose other end is closed reads as EIO.
                ::close(fds[i].fd);
                // `poll` ignores negative descriptors, so a finished stream can keep its place in
                // the array.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    // Still open only if the prompt never appeared.
    if (in_pipe[1] >= 0) ::close(in_pipe[1]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program that exits with 3 leaves `term_signal` at 0; one killed by SIGKILL leaves
    // `exit_code` at -1 and sets `term_signal` to 9.
    if (WIFEXITED(status)) {
        run.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.term_signal = WTERMSIG(status);
    }
    return run;
}

int start_program(const std::string& program, const std::vector<std::string>& args, const ProgramOptions& options,
                  int stdout_fd) {
    SpawnOptions spawn_options;
    spawn_options.input = ChildStream::null();
    // `stdout_fd` is not closed here. A caller that passes a pipe's write end must close its own
    // copy before it can read to end of file.
    spawn_options.output = stdout_fd >= 0 ? ChildStream::from(stdout_fd) : ChildStream::null();
    spawn_options.errors = ChildStream::null();
    // The set has to exist before it can be filled, and `sigemptyset` must initialise it before
    // signals are added.
    spawn_options.default_signals.emplace();
    sigemptyset(&*spawn_options.default_signals);
    // The signals tests send act as they would from a terminal, whatever the test runner ignores.
    for (const int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaddset(&*spawn_options.default_signals, sig);
    spawn_options.search_path = false;

    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    auto env_s = build_env(options);
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    spawn_options.environment = envp.data();

    const auto started = spawn(argv, spawn_options);
    if (!started) throw std::runtime_error("cannot start " + program + ": " + started.error().message());
    return *started;
}

std::string engine_path() {
    // Another build can be put under the same tests (to show a fault an older one has).
    const char* other = std::getenv("KUZO_TEST_ENGINE");
    // A variable that is set but empty counts as unset. It is read again at each call, so a change
    // applies to the next run.
    return other != nullptr && *other != '\0' ? other : KUZO_ENGINE_PATH;
}

ProgramRun run_engine(const std::vector<std::string>& args, const ProgramOptions& options) {
    return run_program(engine_path(), args, options);
}

}  // namespace kuzo::test
