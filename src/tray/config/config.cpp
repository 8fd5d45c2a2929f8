#include "tray/config/config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "common/home.hpp"
#include "common/utf8.hpp"
#include "history/paths.hpp"

namespace kuzo::tray::config {
namespace {

// A new file with a unique name beside the target. It is removed when
// dropped unless it has been renamed onto the target.
class TemporaryFile {
public:
    static Result<TemporaryFile> create_beside(const std::filesystem::path& target) {
        std::string name = target.string() + ".tmp.XXXXXX";
        const int fd = ::mkostemp(name.data(), O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return fail_os(errno);
        return TemporaryFile(fd, std::move(name));
    }

    TemporaryFile(TemporaryFile&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)), path_(std::exchange(other.path_, {})) {}
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    ~TemporaryFile() {
        close_fd();
        if (!path_.empty()) ::unlink(path_.c_str());
    }

    Result<void> write_all(std::string_view text) {
        while (!text.empty()) {
            const ssize_t n = ::write(fd_, text.data(), text.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return fail_os(errno);
            }
            text.remove_prefix(static_cast<std::size_t>(n));
        }
        return {};
    }

    // Flushed and closed before the rename, so that after a power loss the
    // name never points at an empty or partial file.
    Result<void> flush_and_close() {
        if (::fsync(fd_) != 0) return fail_os(errno);
        if (close_fd() != 0) return fail_os(errno);
        return {};
    }

    Result<void> rename_onto(const std::filesystem::path& target) {
        if (::rename(path_.c_str(), target.c_str()) != 0) return fail_os(errno);
        path_.clear();
        return {};
    }

private:
    TemporaryFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

    int close_fd() { return fd_ < 0 ? 0 : ::close(std::exchange(fd_, -1)); }

    int fd_ = -1;
    std::string path_;
};

// Closes a descriptor that is only read from.
struct ReadOnlyFd {
    int fd;
    ~ReadOnlyFd() {
        if (fd >= 0) ::close(fd);
    }
};

Result<std::string> read_file(const std::filesystem::path& path) {
    const ReadOnlyFd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return fail_os(errno);
    std::string text;
    char buffer[8192];
    int errnum = 0;
    for (;;) {
        const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            errnum = errno;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    if (errnum != 0) return fail_os(errnum);
    if (lossy_utf8(text) != text) return fail("the file is not valid UTF-8");
    return text;
}

}  // namespace

Result<std::filesystem::path> config_dir() {
    const auto home = find_home();
    if (!home) return fail("Cannot determine HOME");
    return *home / history::data_folder_relative;
}

Result<Settings> load() {
    auto dir = config_dir();
    if (!dir) return fail(std::move(dir.error()));
    const std::filesystem::path file = *dir / settings_file_name;

    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        const Settings defaults = settings::default_settings();
        if (auto saved = save(defaults); !saved) return fail(std::move(saved.error()));
        return defaults;
    }
    auto text = read_file(file);
    if (!text) return fail(std::move(text.error()).context("Read " + file.string()));
    auto parsed = settings::from_text(*text);
    if (!parsed) return fail(std::move(parsed.error()).context("Parse " + file.string()));
    return *parsed;
}

Result<void> save(const Settings& settings) {
    auto dir = config_dir();
    if (!dir) return fail(std::move(dir.error()));
    if (auto made = history::create_folders(*dir); !made) return made;
    const std::filesystem::path file = *dir / settings_file_name;
    const std::string text = settings::to_text(settings);

    auto temporary = TemporaryFile::create_beside(file);
    if (!temporary) return fail(std::move(temporary.error()));
    if (auto written = temporary->write_all(text); !written) return written;
    if (auto flushed = temporary->flush_and_close(); !flushed) return flushed;
    return temporary->rename_onto(file);
}

}  // namespace kuzo::tray::config
