#include "history/space_reserve.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/os.hpp"
#include "common/saturating.hpp"
#include "common/atomic_write.hpp"

namespace kuzo::history {
namespace {

bool is_whole(const std::filesystem::path& file) {
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           static_cast<std::uint64_t>(st.st_size) == reserve_bytes &&
           sat_mul(static_cast<std::uint64_t>(st.st_blocks), 512) >= reserve_bytes;
}

// Bytes that no file system can store in fewer blocks than they take (no zeros, no runs).
std::string incompressible(std::uint64_t size) {
    std::string bytes(size, '\0');
    std::uint64_t x = 0x9E3779B97F4A7C15ULL;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = static_cast<char>(x >> 56);
    }
    return bytes;
}

}  // namespace

void make_reserve(const std::filesystem::path& folder) {
    if (is_whole(folder / reserve_file_name)) return;
    const auto stats = os::fs_stats(folder.c_str());
    if (!stats || sat_mul(stats->blocks_available, stats->block_size) < sat_mul(reserve_bytes, 2)) return;
    // Written blocks are taken from the free space at once, flushed or not; a reserve lost
    // in a power cut is made again at the next open. Failing leaves no reserve and no
    // temporary file, and the next open tries again.
    (void)write_atomically(folder / reserve_file_name, incompressible(reserve_bytes),
                           {.temporary_stem = "space-reserve.tmp", .durable = false});
}

bool release_reserve(const std::filesystem::path& folder) {
    return ::unlink((folder / reserve_file_name).c_str()) == 0;
}

}  // namespace kuzo::history
