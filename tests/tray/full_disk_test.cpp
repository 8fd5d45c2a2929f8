// A full disk is cleaned from the menu: the history makes room for the run's record.

#include <gtest/gtest.h>

#include "history/history_db.hpp"
#include "history/latest_result.hpp"
#include "support/tmpfs.hpp"
#include "tray_fixture.hpp"

namespace kuzo::tray::test {
namespace {

// Puts the home on a small tmpfs, fills it with a file in the Trash and runs a clean from the
// menu, so the run's result can be stored only in room the deletion gives back. The mount comes
// before the app starts, and the tick after the exit precedes the checks.
class FullDisk : public TrayTest {};

TEST_F(FullDisk, ARunFromTheMenuEmptiesTheTrashAndIsRecorded) {
    kuzo::test::TmpfsMount disk(home(), 12 << 20);
    // Without a mounted disk, filling to the last byte would hit the real one, so the test skips.
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    start_app();
    ASSERT_TRUE(history::HistoryDb::open_or_create().has_value()) << "the history, made while there was room";
    const auto filler = home() / ".Trash/filler";
    ASSERT_GT(kuzo::test::fill_to_the_last_byte(filler), 0u);

    open_gate();
    choose("Старт очистки");
    ASSERT_GT(controller().run().pid(), 0);
    wait_for_exit(controller().run().pid());
    animation_tick();

    EXPECT_FALSE(fs::exists(filler));
    EXPECT_EQ(status_title(), "Kz ✓");
    EXPECT_TRUE(controller().result_popup().window());
    const auto latest = history::read_latest_result();
    ASSERT_TRUE(latest.has_value());
    EXPECT_EQ(latest->status, "completed");
    ASSERT_EQ(latest->categories.size(), 1u);
    EXPECT_EQ(latest->categories.front().category, "Trash");
}

}  // namespace
}  // namespace kuzo::tray::test
