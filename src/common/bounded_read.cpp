#include "common/bounded_read.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "common/unique_fd.hpp"

namespace kuzo {
namespace {

std::string limit_text(std::size_t limit) {
    constexpr std::size_t mib = std::size_t{1} << 20;
    if (limit >= mib && limit % mib == 0) return fmt::format("{} MiB", limit / mib);
    return fmt::format("{} bytes", limit);
}

}  // namespace

Result<std::string> read_bounded_file(const std::filesystem::path& file, std::size_t limit) {
    // Non-blocking, so that opening a FIFO with no writer returns at once; fstat then refuses it.
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) return fail_os(errno, "open");
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail_os(errno, "fstat");
    if (S_ISDIR(st.st_mode)) return fail_os(EISDIR, "read");
    if (!S_ISREG(st.st_mode)) return fail("not a regular file");
    const auto too_large = [&] { return fail("larger than " + limit_text(limit)); };
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limit) return too_large();
    std::string contents(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t used = 0;
    for (;;) {
        // One byte of room past the limit tells a file that grew while being read.
        if (used == contents.size()) contents.resize(std::min(limit + 1, std::max<std::size_t>(used * 2, 4096)));
        const ssize_t n = ::read(fd.get(), contents.data() + used, contents.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_os(errno, "read");
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
        if (used > limit) return too_large();
    }
    contents.resize(used);
    return contents;
}

}  // namespace kuzo
