#pragma once

// A small tmpfs mounted over a folder for the life of the object: full-disk and
// read-only tests. Mounting needs root on Linux; elsewhere it never mounts.

#include <cstdint>
#include <filesystem>
#include <string>

namespace kuzo::test {

class TmpfsMount {
public:
    TmpfsMount(std::filesystem::path at, std::uint64_t bytes);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool mounted() const { return mounted_; }
    // Why it is not mounted, for GTEST_SKIP.
    std::string why_not() const { return why_not_; }
    // Makes the mount read-only (true) or writable again (false); true on success.
    bool set_read_only(bool read_only);

private:
    std::filesystem::path at_;
    std::string options_;
    bool mounted_ = false;
    std::string why_not_;
};

// Writes `path` until the file system is full to the last byte; returns the bytes written.
std::uint64_t fill_to_the_last_byte(const std::filesystem::path& path);

}  // namespace kuzo::test
