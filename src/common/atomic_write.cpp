#include "common/atomic_write.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>

#include "common/os.hpp"
#include "common/unique_fd.hpp"

namespace kuzo {

Result<void> write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_os(errno, "write");
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

namespace {

struct Temporary {
    UniqueFd fd;
    std::string name;
};

// O_CREAT | O_EXCL never opens what is already there, link or not. (No mkostemp: Apple's takes
// only a few flags, and it cannot create relative to a folder descriptor.)
Result<Temporary> create_unique(int folder, std::string_view stem, mode_t mode) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device entropy;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name(stem);
        name += '.';
        for (int i = 0; i < 8; ++i) name += alphabet[pick(entropy)];
        UniqueFd fd(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd) return Temporary{std::move(fd), std::move(name)};
        if (errno != EEXIST) return fail_os(errno, "openat");
    }
    return fail_os(EEXIST, "openat");
}

// Flushed and closed before the rename, so that after a power loss the name never points at
// missing contents.
Result<void> fill(UniqueFd& fd, std::string_view text, bool durable) {
    if (auto written = write_all(fd.get(), text); !written) return written;
    if (durable) {
        if (auto flushed = os::flush_to_disk(fd.get()); !flushed) return flushed;
    }
    if (fd.close() != 0) return fail_os(errno, "close");
    return {};
}

}  // namespace

Result<void> write_atomically(int folder, const std::string& name, std::string_view text,
                              const AtomicWriteOptions& options) {
    KUZO_TRY(temporary, create_unique(folder, options.temporary_stem, options.mode));
    auto done = fill(temporary->fd, text, options.durable);
    if (done && ::renameat(folder, temporary->name.c_str(), folder, name.c_str()) != 0)
        done = fail_os(errno, "renameat");
    if (!done) {
        ::unlinkat(folder, temporary->name.c_str(), 0);
        return done;
    }
    // Makes the rename itself durable. Some file systems cannot flush a folder; the file is
    // already whole, so that failure is skipped on purpose.
    if (options.durable) (void)os::flush_to_disk(folder);
    return {};
}

Result<void> write_atomically(const std::filesystem::path& file, std::string_view text,
                              const AtomicWriteOptions& options) {
    const std::filesystem::path parent = file.has_parent_path() ? file.parent_path() : ".";
    const UniqueFd folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return fail_os(errno, "open");
    return write_atomically(folder.get(), file.filename().string(), text, options);
}

}  // namespace kuzo
