#pragma once

// The few calls that differ between macOS and Linux.

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "common/error.hpp"

namespace kuzo::os {

struct FsStats {
    std::uint64_t block_size = 0;
    std::uint64_t blocks = 0;
    std::uint64_t blocks_available = 0;  // for unprivileged users
};

// statfs of the file system holding `path`.
Result<FsStats> fs_stats(const char* path);

// Absolute path of the running executable.
std::optional<std::filesystem::path> executable_path();

bool is_main_thread();

// Flushes the file's data to the storage device. fsync alone does not on macOS, where the
// drive may keep it in its cache; there F_FULLFSYNC does, and fsync serves where it is refused.
Result<void> flush_to_disk(int fd);

// A status record's modification and change times, to the nanosecond.
timespec modification_time(const struct stat& st);
timespec change_time(const struct stat& st);

// Short signal name as the platform gives it, e.g. "SIGKILL"; empty when unknown.
std::string signal_name(int signal);

}  // namespace kuzo::os
