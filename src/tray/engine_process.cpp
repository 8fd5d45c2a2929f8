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

// Spawn attributes and file actions released on every path.
struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    bool ok = false;

    SpawnSetup() {
        if (posix_spawn_file_actions_init(&actions) != 0) return;
        ok = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
             posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
             posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0;
    }
    ~SpawnSetup() { posix_spawn_file_actions_destroy(&actions); }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

Result<EngineProcess> EngineProcess::spawn(const std::string& program) {
    SpawnSetup setup;
    if (!setup.ok) return fail_os(errno == 0 ? ENOMEM : errno);
    std::string arg0 = program;
    std::string clean = "clean", max = "--max", yes = "--yes";
    std::array<char*, 5> argv{arg0.data(), clean.data(), max.data(), yes.data(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, program.c_str(), &setup.actions, nullptr, argv.data(), environ);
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
