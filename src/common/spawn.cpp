/*
 * Starts a child process through posix_spawn without waiting for it. FileActions collects the
 * stream redirections and the working folder, Attributes the process group, signal and priority
 * settings; spawn fills both from the options and passes them on in one call. Both stop at their
 * first error and keep its number, so spawn has to check error() on each before using it. Waiting
 * for the returned pid is left to the caller.
 */
#include "common/spawn.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <sys/qos.h>
#endif

extern char** environ;

namespace kuzo {
namespace {

// Keeps the first failure of setting the actions up.
class FileActions {
public:
    // These calls return the error number instead of setting errno. A later step may set error_
    // although init succeeded, so initialised_ separately records whether there is something to
    // destroy.
    FileActions() : error_(posix_spawn_file_actions_init(&actions_)), initialised_(error_ == 0) {}
    ~FileActions() {
        if (initialised_) posix_spawn_file_actions_destroy(&actions_);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    void stream(int target, const ChildStream& stream, int open_flags) {
        if (error_ != 0) return;
        switch (stream.kind) {
            case ChildStream::Kind::inherit: return;
            case ChildStream::Kind::null:
                error_ = posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", open_flags, 0);
                return;
            case ChildStream::Kind::descriptor:
                error_ = posix_spawn_file_actions_adddup2(&actions_, stream.fd, target);
                return;
            case ChildStream::Kind::file:
                // The open flags passed in are not used here: the file is opened for writing and,
                // without O_CREAT, must already exist.
                error_ = posix_spawn_file_actions_addopen(&actions_, target, stream.path.c_str(), O_WRONLY, 0);
                return;
        }
    }
    void working_folder(const std::string& path) {
        if (error_ == 0) error_ = posix_spawn_file_actions_addchdir_np(&actions_, path.c_str());
    }
    int error() const { return error_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    // Must stay declared before initialised_, whose initialiser reads it.
    int error_;
    bool initialised_;
};

// Collects a flag for each chosen setting and stores them together at the end, since a group,
// signal set or mask takes effect only when its flag is set.
class Attributes {
public:
    explicit Attributes(const SpawnOptions& o) : error_(posix_spawnattr_init(&attr_)), initialised_(error_ == 0) {
        short flags = 0;
        if (o.new_process_group) {
            flags |= POSIX_SPAWN_SETPGROUP;
            // Group 0 makes the child the leader of a new group whose id is its own pid.
            if (error_ == 0) error_ = posix_spawnattr_setpgroup(&attr_, 0);
        }
        if (o.default_signals) {
            flags |= POSIX_SPAWN_SETSIGDEF;
            if (error_ == 0) error_ = posix_spawnattr_setsigdefault(&attr_, &*o.default_signals);
        }
        // Without a mask here, the child inherits the signal mask of the calling thread.
        if (o.mask) {
            flags |= POSIX_SPAWN_SETSIGMASK;
            if (error_ == 0) error_ = posix_spawnattr_setsigmask(&attr_, &*o.mask);
        }
        if (error_ == 0) error_ = posix_spawnattr_setflags(&attr_, flags);
#if defined(__APPLE__)
        if (error_ == 0 && o.background_qos) error_ = posix_spawnattr_set_qos_class_np(&attr_, QOS_CLASS_BACKGROUND);
#endif
    }
    ~Attributes() {
        if (initialised_) posix_spawnattr_destroy(&attr_);
    }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;

    int error() const { return error_; }
    posix_spawnattr_t* get() { return &attr_; }

private:
    posix_spawnattr_t attr_{};
    int error_;
    bool initialised_;
};

}  // namespace

// SIGKILL and SIGSTOP are left out because they can be neither blocked nor given another action.
sigset_t all_signals() {
    sigset_t all;
    sigemptyset(&all);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) sigaddset(&all, sig);  // some numbers are refused; harmless
    }
    return all;
}

Result<pid_t> spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
    FileActions actions;
    // The child runs these actions in the order they are added. An errors descriptor of 1
    // therefore follows the output just redirected, and relative stream paths are opened before
    // the working folder changes.
    actions.stream(STDIN_FILENO, options.input, O_RDONLY);
    actions.stream(STDOUT_FILENO, options.output, O_WRONLY);
    actions.stream(STDERR_FILENO, options.errors, O_WRONLY);
    if (options.working_folder) actions.working_folder(*options.working_folder);
    if (actions.error() != 0)
        return fail(Error::os(actions.error(), "posix_spawn_file_actions").context("prepare the child's output"));
    Attributes attributes(options);
    if (attributes.error() != 0)
        return fail(Error::os(attributes.error(), "posix_spawnattr").context("prepare the child's signal mask"));

    // posix_spawn takes pointers to non-const text, so the arguments are copied. owned must not
    // change once the pointers are taken, and argv must hold at least the program name, read below
    // as owned[0].
    std::vector<std::string> owned = argv;
    std::vector<char*> pointers;
    for (std::string& a : owned) pointers.push_back(a.data());
    // The null pointer marks the end of the argument list.
    pointers.push_back(nullptr);
    char* const* environment = options.environment != nullptr ? options.environment : environ;
    pid_t pid = -1;
    const int rc =
        options.search_path
            ? ::posix_spawnp(&pid, owned[0].c_str(), actions.get(), attributes.get(), pointers.data(), environment)
            : ::posix_spawn(&pid, owned[0].c_str(), actions.get(), attributes.get(), pointers.data(), environment);
    if (rc != 0) return fail_os(rc, options.search_path ? "posix_spawnp" : "posix_spawn");
    return pid;
}

}  // namespace kuzo
