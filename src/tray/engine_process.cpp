#include "tray/engine_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "tray/app_paths.hpp"

extern char** environ;

namespace kuzo::tray {

std::string locate_engine(const std::optional<std::filesystem::path>& exe_path) {
    const auto folder = exe_path ? parent_folder(*exe_path) : std::nullopt;
    if (folder) {
        const auto candidate = *folder / engine_file_name;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate.string();
    }
    return engine_fallback_name;
}

std::string locate_engine() { return locate_engine(application_executable()); }

namespace {

// File actions that put the three standard streams on the null device.
struct NullStreams {
    posix_spawn_file_actions_t actions{};
    int error = 0;

    NullStreams() {
        error = posix_spawn_file_actions_init(&actions);
        if (error != 0) return;
        initialised = true;
        const std::array<std::pair<int, int>, 3> streams{
            {{STDIN_FILENO, O_RDONLY}, {STDOUT_FILENO, O_WRONLY}, {STDERR_FILENO, O_WRONLY}}};
        for (const auto& [fd, flags] : streams) {
            error = posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", flags, 0);
            if (error != 0) return;
        }
    }
    ~NullStreams() {
        if (initialised) posix_spawn_file_actions_destroy(&actions);
    }
    NullStreams(const NullStreams&) = delete;
    NullStreams& operator=(const NullStreams&) = delete;

private:
    bool initialised = false;
};

}  // namespace

Result<EngineProcess> EngineProcess::spawn(const std::string& program, const std::vector<std::string>& args) {
    NullStreams streams;
    if (streams.error != 0) return fail_os(streams.error);
    std::vector<std::string> strings{program};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, program.c_str(), &streams.actions, nullptr, argv.data(), environ);
    if (rc != 0) return fail_os(rc);
    return EngineProcess(pid);
}

EngineProcess::EngineProcess(EngineProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

EngineProcess& EngineProcess::operator=(EngineProcess&& other) noexcept {
    if (this != &other) {
        kill_and_reap();
        pid_ = std::exchange(other.pid_, -1);
    }
    return *this;
}

EngineProcess::~EngineProcess() { kill_and_reap(); }

void EngineProcess::pause() const {
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void EngineProcess::resume() const {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
}

void EngineProcess::stop(bool paused) {
    if (pid_ <= 0) return;
    if (paused) ::kill(pid_, SIGCONT);
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

bool EngineProcess::try_reap() {
    if (pid_ <= 0) return true;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0) return false;
    // Exited, or the query failed: either way the child is no longer ours to wait for.
    pid_ = -1;
    return true;
}

void EngineProcess::kill_and_reap() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

}  // namespace kuzo::tray
