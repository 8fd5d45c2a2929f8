// The space reserve that lets the history record a run on a full disk.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "history/history_db.hpp"
#include "common/data_folder.hpp"
#include "history/space_reserve.hpp"
#include "support/temp_home.hpp"
#include "support/tmpfs.hpp"

namespace kuzo::history {
namespace {

namespace fs = std::filesystem;

class SpaceReserve : public test::TempHome {
protected:
    // The paths are built from the same constants the history code exposes, so the tests follow if
    // the folder or the file name changes.
    fs::path folder() const { return home() / data_folder_relative; }
    fs::path reserve() const { return folder() / reserve_file_name; }

    // Its size, when it is a regular file with every byte allocated; -1 otherwise.
    std::int64_t allocated_reserve() const {
        // lstat does not follow links, so a symlink standing at this path gives -1, as a missing
        // file does.
        struct stat st {};
        if (::lstat(reserve().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
        // st_blocks counts units of 512 bytes. A sparse file has fewer allocated bytes than its
        // size and gives -1: it would hold no space to release.
        return st.st_blocks * 512 >= st.st_size ? st.st_size : -1;
    }
};

TEST_F(SpaceReserve, IsMadeWithTheHistoryFullyAllocated) {
    // The opened history is a temporary that is destroyed at the end of this statement, so the
    // open further down starts afresh.
    ASSERT_TRUE(HistoryDb::open_or_create().has_value());
    EXPECT_EQ(allocated_reserve(), static_cast<std::int64_t>(reserve_bytes));

    // A cut-short reserve (an earlier write interrupted) is made whole at the next open.
    fs::resize_file(reserve(), 100);
    ASSERT_TRUE(HistoryDb::open_or_create().has_value());
    EXPECT_EQ(allocated_reserve(), static_cast<std::int64_t>(reserve_bytes));
}

TEST_F(SpaceReserve, OnAFullDiskAWriteReleasesItOnceAndItComesBackWithRoom) {
    test::TmpfsMount disk(folder(), 12 << 20);
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    auto db = HistoryDb::open_or_create();
    ASSERT_TRUE(db.has_value()) << db.error().report();
    ASSERT_EQ(allocated_reserve(), static_cast<std::int64_t>(reserve_bytes));

    // From here on the disk has no free byte, so the next write can succeed only by giving up the
    // reserve.
    ASSERT_GT(test::fill_to_the_last_byte(folder() / "filler"), 0u);
    const auto run = db->begin_cleanup(1, 1, 1, "max");
    ASSERT_TRUE(run.has_value()) << run.error().report();
    EXPECT_FALSE(fs::exists(reserve())) << "released to make room";

    // Full again, and nothing left to release: the failure is reported as before.
    ASSERT_GT(test::fill_to_the_last_byte(folder() / "filler2"), 0u);
    CleanupEntry entry;
    entry.run_id = *run;
    entry.path = std::string(4096, 'p');
    bool failed = false;
    // Up to 200 paths of 4096 bytes are about 800 KiB of text, and the loop stops at the first
    // write that fails.
    for (int i = 0; i < 200 && !failed; ++i) failed = !db->add_cleanup_entry(entry).has_value();
    EXPECT_TRUE(failed) << "a full disk without a reserve still fails the write";

    fs::remove(folder() / "filler");
    fs::remove(folder() / "filler2");
    EXPECT_TRUE(db->finish_cleanup(*run, {1, 1, 1, 0, 0, 0, 1}, "completed").has_value());
    db = fail("dropped");  // closes the handle
    EXPECT_EQ(allocated_reserve(), static_cast<std::int64_t>(reserve_bytes)) << "made again once there was room";
}

// The entry that meets the full disk is written by the retry, alone or with others, and the
// ones after it go in as well.
TEST_F(SpaceReserve, AnEntryThatMeetsAFullDiskIsWrittenOnceTheReserveIsReleased) {
    // The mount and the history are local to a pass, so the batch of three starts on a new mount,
    // not on what the single entries left behind.
    for (const std::size_t together : {1u, 3u}) {
        SCOPED_TRACE(std::to_string(together) + " entries at a time");
        test::TmpfsMount disk(folder(), 12 << 20);
        if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
        auto db = HistoryDb::open_or_create();
        ASSERT_TRUE(db.has_value()) << db.error().report();
        const auto run = db->begin_cleanup(1, 1, 1, "max");
        ASSERT_TRUE(run.has_value()) << run.error().report();
        ASSERT_GT(test::fill_to_the_last_byte(folder() / "filler"), 0u);

        CleanupEntry entry;
        entry.run_id = *run;
        entry.path = std::string(4096, 'p');
        const std::vector<CleanupEntry> entries(together, entry);
        int written = 0;
        // The write during which the reserve disappears still counts in `written`, because the
        // file is looked for only before the next pass.
        for (int i = 0; i < 200 && fs::exists(reserve()); ++i, ++written) {
            const auto added = db->add_cleanup_entries(entries);
            ASSERT_TRUE(added) << "write " << i << ": " << added.error().report();
        }
        // Leaving the loop by its bound of 200 would mean the retry was not exercised, so that
        // fails the test.
        ASSERT_FALSE(fs::exists(reserve())) << "the disk never filled";
        ASSERT_TRUE(db->add_cleanup_entries(entries));
        db = fail("dropped");
        SQLite::Database check(folder() / history_file_name, SQLite::OPEN_READONLY);
        // The extra one is the write made after the release. With three together and ten writes in
        // the loop, 11 * 3 = 33 rows are expected; an entry lost or doubled by the retry would
        // change the count.
        EXPECT_EQ(check.execAndGet("SELECT COUNT(*) FROM cleanup_entries").getInt64(),
                  static_cast<std::int64_t>((written + 1) * together));
    }
}

TEST_F(SpaceReserve, IsLeftOutWhereThereIsNoRoomForIt) {
    // Half the size of the other mounts: enough for the database, too small for the reserve beside
    // it.
    test::TmpfsMount disk(folder(), 6 << 20);
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    ASSERT_TRUE(HistoryDb::open_or_create().has_value()) << "the history works without a reserve";
    EXPECT_FALSE(fs::exists(reserve()));
    // Looks for the prefix, not just the exact name, so a part-written file under a longer name is
    // caught too.
    for (const auto& e : fs::directory_iterator(folder())) {
        EXPECT_FALSE(e.path().filename().string().starts_with("space-reserve")) << e.path();
    }
}

}  // namespace
}  // namespace kuzo::history
