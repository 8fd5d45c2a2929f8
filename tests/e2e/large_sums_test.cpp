/*
 * Fills a Trash with huge sparse files, cleans it with the engine and checks that the byte totals
 * stop at the largest signed 64-bit value instead of wrapping. The run must still complete, empty
 * the folder and store a result that the result command prints back unchanged.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "e2e/engine_fixture.hpp"

namespace kuzo::test {
namespace {

// Sparse files whose apparent sizes add up past 2^63 - 1 bytes. They need a file
// system that allows such sizes (tmpfs does, ext4 does not).
TEST(LargeSums, SparseTrashPastTheSignedRangeFinishesTheRun) {
    const fs::path shm = "/dev/shm";
    std::error_code ec;
    if (!fs::is_directory(shm, ec) || ::access(shm.c_str(), W_OK) != 0) GTEST_SKIP() << "no writable /dev/shm";
    // The home sits on /dev/shm for the sake of the huge files; the stub tools need no such place.
    TempDir home(shm);
    TempDir tools_dir;
    StubTools tools(tools_dir.path());
    tools.add_which({});

    const fs::path trash = home.path() / ".Trash";
    make_dirs(trash);
    // Each size fits in off_t, but the first two already sum to 10^19, above 2^63 - 1 (about 9.22
    // * 10^18), and all three reach 1.92 * 10^19, above 2^64 as well.
    for (const auto& [name, size] : {std::pair<const char*, off_t>{"a", 5'000'000'000'000'000'000},
                                     {"b", 5'000'000'000'000'000'000},
                                     {"c", 9'200'000'000'000'000'000}}) {
        const fs::path file = trash / name;
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        // Sets the length without writing data, so the file takes up almost no memory.
        const int rc = ::ftruncate(fd, size);
        ::close(fd);
        if (rc != 0) GTEST_SKIP() << "the file system refuses " << size << " bytes";
        // Comes after ftruncate, which would set the modification time back to now.
        set_age(file, 30 * 86400);
    }

    ProgramOptions o;
    o.env["HOME"] = home.path().string();
    o.env["PATH"] = tools.path_env();
    const auto r = run_engine({"clean", "--yes"}, o);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::is_empty(trash));

    const fs::path latest = home.path() / "Library/Application Support/Kuzo-Cleaner/latest-result.json";
    const std::string text = read_text(latest);
    EXPECT_NE(text.find("{\"bytes\":9223372036854775807,\"category\":\"Trash\",\"errors\":0,\"files\":3}"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"discovered_bytes\":9223372036854775807"), std::string::npos) << text;
    EXPECT_NE(text.find("\"status\":\"completed\""), std::string::npos) << text;

    const auto result = run_engine({"result"}, o);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, text + "\n");
}

}  // namespace
}  // namespace kuzo::test
