#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kuzo::test {

namespace fs = std::filesystem;

// A fresh temporary folder; removed (without following links) when dropped.
class TempDir {
public:
    TempDir();
    // Inside `parent` rather than the system's temporary folder.
    explicit TempDir(const fs::path& parent);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Points HOME at a temporary folder for the life of the fixture and restores it after.
class TempHome : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    const fs::path& home() const { return dir_->path(); }

private:
    std::optional<TempDir> dir_;
    std::optional<std::string> saved_home_;
};

// Tree builders. Parent folders are created as needed.
void write_file(const fs::path& path, std::uint64_t size);
void write_text(const fs::path& path, const std::string& text);
std::string read_text(const fs::path& path);
void make_dirs(const fs::path& path);
// Sets the modification time (without following links) to now minus `seconds`.
void set_age(const fs::path& path, std::int64_t seconds);
void make_symlink(const fs::path& target, const fs::path& link);
// `stem` and then `n` ("f12"). Appended, not "f" + std::to_string(n), which GCC 12 at -O2 warns
// about falsely (-Wrestrict).
std::string numbered(std::string_view stem, long long n);

}  // namespace kuzo::test
