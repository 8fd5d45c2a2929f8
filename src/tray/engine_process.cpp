#include "tray/engine_process.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/spawn.hpp"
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

std::string locate_engine(const AppLocation& app) { return locate_engine(app.executable()); }

std::string engine_search_path(const char* app_path) {
    std::string path;
    if (app_path != nullptr) {
        path = app_path;
    } else {
        // No PATH at all: the system's default search path, as the launcher itself would use.
        path.resize(::confstr(_CS_PATH, nullptr, 0));
        if (!path.empty()) {
            ::confstr(_CS_PATH, path.data(), path.size());
            path.pop_back();  // the terminating NUL
        }
    }
    const auto has = [&path](std::string_view folder) {
        std::string_view rest = path;
        while (true) {
            const auto colon = rest.find(':');
            std::string_view entry = rest.substr(0, colon);
            while (entry.size() > 1 && entry.back() == '/') entry.remove_suffix(1);
            if (entry == folder) return true;
            if (colon == std::string_view::npos) return false;
            rest.remove_prefix(colon + 1);
        }
    };
    for (const std::string_view folder : extra_engine_path) {
        if (has(folder)) continue;
        if (!path.empty()) path += ':';
        path += folder;
    }
    return path;
}

namespace {

using namespace std::chrono_literals;

// How long "Стоп" waits for the engine to end on SIGTERM, and then on SIGKILL.
constexpr auto term_grace = 2s;
constexpr auto kill_grace = 1s;

// The app's environment with the engine's PATH in place of its own.
class EngineEnvironment {
public:
    EngineEnvironment() {
        const char* app_path = nullptr;
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            if (std::strncmp(*entry, "PATH=", 5) == 0) {
                if (app_path == nullptr) app_path = *entry + 5;
                continue;
            }
            pointers_.push_back(*entry);
        }
        path_ = "PATH=" + engine_search_path(app_path);
        pointers_.push_back(path_.data());
        pointers_.push_back(nullptr);
    }
    char** get() { return pointers_.data(); }

private:
    std::string path_;
    std::vector<char*> pointers_;
};

// Whether the child has exited, leaving it unreaped: its process group cannot vanish
// or its id be reused while it is a zombie.
bool has_exited(pid_t pid) {
    siginfo_t info{};
    info.si_pid = 0;
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        if (errno != EINTR) return true;  // nothing left to wait for
    }
    return info.si_pid == pid;
}

bool exits_within(pid_t pid, std::chrono::steady_clock::duration limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!has_exited(pid)) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

void reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// An engine that outlasts SIGKILL (stuck in the kernel) is reaped off the main thread.
void reap_later(pid_t pid) {
    try {
        std::thread([pid] { reap(pid); }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: it stays a zombie until the app exits.
    }
}

}  // namespace

Result<EngineProcess> EngineProcess::spawn(const std::string& program, const std::vector<std::string>& args,
                                           const ChildOptions& start) {
    EngineEnvironment environment;
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    // A process group of its own, so that signals reach what the engine starts; and the
    // default action for every signal with none blocked, whatever the app was started with
    // (a launcher may have ignored or blocked SIGTERM, which the engine would inherit).
    SpawnOptions options;
    options.input = ChildStream::null();
    options.output = start.output_fd >= 0 ? ChildStream::from(start.output_fd) : ChildStream::null();
    options.errors = start.error_fd >= 0 ? ChildStream::from(start.error_fd) : ChildStream::null();
    options.new_process_group = true;
    options.default_signals = all_signals();
    options.mask.emplace();
    sigemptyset(&*options.mask);
    options.environment = environment.get();
    options.background_qos = start.background;
    KUZO_TRY(started, kuzo::spawn(argv, options));
    const pid_t pid = *started;
    // Right after the start: what it starts later inherits the niceness. A failure leaves it at ours.
    if (start.background) ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), background_niceness);
    return EngineProcess(pid);
}

EngineProcess::EngineProcess(EngineProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), exit_status_(std::exchange(other.exit_status_, std::nullopt)) {}

EngineProcess& EngineProcess::operator=(EngineProcess&& other) noexcept {
    if (this != &other) {
        kill_and_reap();
        pid_ = std::exchange(other.pid_, -1);
        exit_status_ = std::exchange(other.exit_status_, std::nullopt);
    }
    return *this;
}

EngineProcess::~EngineProcess() { kill_and_reap(); }

// The engine leads its process group, whose id is its own.
void EngineProcess::pause() const {
    if (pid_ > 0) ::killpg(pid_, SIGSTOP);
}

void EngineProcess::resume() const {
    if (pid_ > 0) ::killpg(pid_, SIGCONT);
}

void EngineProcess::stop() {
    if (pid_ <= 0) return;
    // SIGCONT after SIGTERM: a process stopped by anyone wakes up to the termination.
    ::killpg(pid_, SIGTERM);
    ::killpg(pid_, SIGCONT);
    if (!exits_within(pid_, term_grace)) {
        kill_and_reap();
        return;
    }
    // Whatever of the run is still there (a program that ignores SIGTERM) goes with it.
    ::killpg(pid_, SIGKILL);
    reap(pid_);
    pid_ = -1;
}

bool EngineProcess::try_reap() {
    if (pid_ <= 0) return true;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0) return false;
    // Exited, or the query failed: either way the child is no longer ours to wait for.
    if (r == pid_) {
        if (WIFEXITED(status)) exit_status_ = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) exit_status_ = 128 + WTERMSIG(status);
    }
    pid_ = -1;
    return true;
}

void EngineProcess::kill_and_reap() {
    if (pid_ <= 0) return;
    ::killpg(pid_, SIGKILL);
    if (exits_within(pid_, kill_grace)) {
        reap(pid_);
    } else {
        reap_later(pid_);
    }
    pid_ = -1;
}

}  // namespace kuzo::tray
