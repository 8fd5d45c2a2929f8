// The statistics window through the stand-in, over a history on the temporary home.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "history/history_db.hpp"
#include "common/data_folder.hpp"
#include "support/tmpfs.hpp"
#include "tray/ui/statistics_window.hpp"
#include "tray/ui/texts.hpp"
#include "tray_fixture.hpp"

namespace kuzo::tray::test {
namespace {

using standin::ViewInfo;
using standin::ViewKind;

TEST(StatisticsTexts, HumanBytes) {
    // Pairs on both sides of the step to the next unit: 1023 is still whole bytes, 1024 is the
    // first КБ. КБ and МБ carry one decimal, ГБ and ТБ two, so 3/2 of 2^40 reads "1.50 ТБ".
    const std::vector<std::pair<std::uint64_t, std::string>> cases{
        {0, "0 Б"},
        {1023, "1023 Б"},
        {1024, "1.0 КБ"},
        {1536, "1.5 КБ"},
        {1048576, "1.0 МБ"},
        {1ULL << 30, "1.00 ГБ"},
        {(1ULL << 40) * 3 / 2, "1.50 ТБ"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(ui::russian_bytes_text(bytes), text) << bytes;
}

TEST(StatisticsTexts, CountsAgreeWithTheirNumber) {
    // The last digit picks the form (1, then 2 to 4, then the rest), except that 11 to 14 take the
    // last form by their last two digits. So 21 and 1021 follow 1, while 111 and 1012 do not
    // follow 1 and 2.
    const std::vector<std::pair<std::uint64_t, std::string>> cases{
        {0, "0 объектов"},   {1, "1 объект"},       {2, "2 объекта"},        {4, "4 объекта"},      {5, "5 объектов"},
        {11, "11 объектов"}, {12, "12 объектов"},   {14, "14 объектов"},     {21, "21 объект"},     {22, "22 объекта"},
        {101, "101 объект"}, {111, "111 объектов"}, {1012, "1012 объектов"}, {1021, "1021 объект"},
    };
    for (const auto& [n, text] : cases) EXPECT_EQ(ui::russian_count(n, ui::objects_forms), text) << n;
}

// The local time of the process, set for one test.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        // The value is copied into a string before setenv, because the pointer getenv returned may
        // no longer hold the old value afterwards.
        if (const char* old = std::getenv("TZ")) saved_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZone() {
        // An unset TZ is remembered as an empty optional and unset again, since an unset variable
        // and one set to an empty string are different states.
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> saved_;
};

TEST(StatisticsTexts, DatesAreLocalDayMonthYearHoursMinutes) {
    {
        // The inner block ends this zone before the next one is set, so each object saves and
        // restores the zone the process came with.
        const TimeZone utc("UTC");
        EXPECT_EQ(ui::local_date_time_text(1797368400), "15.12.2026 21:00");
        EXPECT_EQ(ui::local_date_time_text(0), "01.01.1970 00:00");
        // A minute before the epoch has to fall back to the previous day and year, not be cut to
        // zero.
        EXPECT_EQ(ui::local_date_time_text(-60), "31.12.1969 23:59");
    }
    // The sign in a POSIX zone string is reversed: "MSK-3" is three hours ahead of UTC, so 21:00
    // becomes 00:00 of the next day.
    const TimeZone moscow("MSK-3");
    EXPECT_EQ(ui::local_date_time_text(1797368400), "16.12.2026 00:00") << "the next day in Moscow";
}

struct StoredRun {
    // Counted back from the moment of insertion, so a larger number means an older run.
    std::int64_t hours_ago = 1;
    std::int64_t reclaimed = 0;
    std::int64_t free_before = 0;
    std::int64_t free_after = 0;
    std::int64_t errors = 0;
    std::string status = "completed";
    std::optional<std::int64_t> files_removed{};  // none: recorded by an earlier version
    std::optional<std::int64_t> folders_removed{};
};

// Starts the app but opens no window, so each test can fill the history first. The static helpers
// fall into two groups: add_run and add_entries write the history, text_after and rows read the
// recorded view tree.
class StatisticsWindow : public TrayTest {
protected:
    void SetUp() override {
        TrayTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the app would be started on a setup that is not finished.
        if (HasFatalFailure()) return;
        start_app_past_launch();
    }

    // Inserts one run and returns its row id, which add_entries needs as run_id. Start and finish
    // get the same time. Each run has 1 skipped item and a fixed files_deleted of 10, so a file
    // count taken from that column would not match the files_removed sums the tests expect.
    static std::int64_t add_run(const StoredRun& r) {
        auto db = history::HistoryDb::open_or_create();
        EXPECT_TRUE(db.has_value());
        SQLite::Statement q(db->connection(),
                            "INSERT INTO cleanup_runs (started_at, finished_at, free_before, free_after, "
                            "reclaimed_bytes, files_deleted, errors, skipped, status, files_removed, folders_removed) "
                            "VALUES (?1, ?1, ?2, ?3, ?4, 10, ?5, 1, ?6, ?7, ?8)");
        // Hours become seconds: 2 hours ago is stored as now minus 7200.
        q.bind(1, history::now_seconds() - r.hours_ago * 3600);
        q.bind(2, r.free_before);
        q.bind(3, r.free_after);
        q.bind(4, r.reclaimed);
        q.bind(5, r.errors);
        q.bind(6, r.status);
        // Parameters 7 and 8 are the two optional counts, handled alike so that a missing one
        // reaches the database as NULL and not as 0.
        for (const auto& [index, count] : {std::pair{7, r.files_removed}, std::pair{8, r.folders_removed}}) {
            if (count) {
                q.bind(index, *count);
            } else {
                // Binding an index without a value stores NULL, which is how "not counted" stays
                // apart from a counted zero.
                q.bind(index);
            }
        }
        q.exec();
        // SQLite keeps the last row id per connection, so it has to be read from the connection
        // that did the insert.
        return db->connection().getLastInsertRowid();
    }

    // Writes `count` separate entries of `bytes` each, not a total shared among them: 3 entries of
    // 1 << 20 add up to 3 МБ and 3 objects.
    static void add_entries(std::int64_t run, const std::string& category, int count, std::int64_t bytes) {
        auto db = history::HistoryDb::open_or_create();
        for (int i = 0; i < count; ++i) {
            SQLite::Statement q(db->connection(),
                                "INSERT INTO cleanup_entries (run_id, category, path, kind, bytes_reclaimed, "
                                "action, rule, result) VALUES (?1, ?2, '/h/x', 'file', ?3, 'delete', 'r', "
                                "'deleted')");
            q.bind(1, run);
            q.bind(2, category);
            q.bind(3, bytes);
            q.exec();
        }
    }

    standin::WindowInfo open_from_menu() {
        choose("Статистика…");
        // An ASSERT cannot be used in a function that returns a value, so a missing window is
        // recorded as a failure here and an empty WindowInfo goes back instead of passing a null
        // window on.
        EXPECT_TRUE(controller().statistics().window());
        return !controller().statistics().window() ? standin::WindowInfo{}
                                                   : standin::window_info(controller().statistics().window().raw());
    }

    static std::string text_after(const ViewInfo& root, std::string_view caption) {
        const auto all = standin::texts(root);
        const auto found = std::ranges::find(all, caption);
        return found == all.end() || found + 1 == all.end() ? "<none>" : *(found + 1);
    }

    // Labels and bars of the rows whose bars start at `bar_x`.
    struct Row {
        std::string text;
        double value, maximum;
    };
    // The column is told by the bar's x position: 292 for the runs, 218 for the categories. The
    // label is whatever view comes directly before the bar among the subviews, so the result
    // depends on the order in which the window adds them.
    static std::vector<Row> rows(const ViewInfo& content, double bar_x) {
        std::vector<Row> out;
        const auto& views = content.subviews;
        // Starts at 1 because each bar reads the view before it.
        for (std::size_t i = 1; i < views.size(); ++i) {
            if (views[i].kind == ViewKind::progress_indicator && views[i].frame.origin.x == bar_x) {
                out.push_back({views[i - 1].text, views[i].value, views[i].max_value});
            }
        }
        return out;
    }
};

// What the runs removed (their entries), not what free space did, which goes beside it; every
// file and folder removed.
TEST_F(StatisticsWindow, ShowsTheLastThirtyDays) {
    // The older of the two runs inside the period. Its 30000 files and 400 folders plus the 12 and
    // 3 of the next run give the expected 30012 and 403.
    const auto a = add_run({.hours_ago = 50,
                            .reclaimed = 3 << 20,
                            .free_before = 10 << 20,
                            .free_after = 13 << 20,
                            .files_removed = 30000,
                            .folders_removed = 400});
    // Free space grew by more than was removed: another program freed some meanwhile.
    const auto b = add_run({.hours_ago = 2,
                            .reclaimed = 5 << 20,
                            .free_before = 13 << 20,
                            .free_after = 18 << 20,
                            .errors = 2,
                            .files_removed = 12,
                            .folders_removed = 3});
    // 31 * 24 hours is one day past the thirty. Its 1 ГБ and its 9 files and folders would change
    // the totals and the bar scale if the run were counted.
    add_entries(add_run({.hours_ago = 31 * 24, .reclaimed = 1 << 30, .files_removed = 9, .folders_removed = 9}), "Логи",
                1, 1 << 30);  // outside the period
    // Stored by the engine's names, shown by their Russian ones.
    add_entries(a, "Logs", 3, 1 << 20);
    // Only 1 МБ of entries against a free space gain of 5 МБ, so the two sources give different
    // totals: 3 + 1 = 4.0 МБ removed, 3 + 5 = 8.0 МБ of space.
    add_entries(b, "Trash", 1, 1 << 20);

    const auto w = open_from_menu();
    EXPECT_EQ(w.style_mask, 32775u);
    // The controller still holds the window after a title-bar close, so closing must not release
    // it as well.
    EXPECT_FALSE(w.released_when_closed);
    EXPECT_TRUE(w.key);
    EXPECT_EQ(standin::application().activate_calls, 1);
    EXPECT_EQ(text_after(w.content, "ВСЕГО ОЧИЩЕНО"), "4.0 МБ");
    EXPECT_EQ(text_after(w.content, "4.0 МБ"), "свободное место: +8.0 МБ");
    EXPECT_EQ(text_after(w.content, "ЗАПУСКОВ"), "2");
    EXPECT_EQ(text_after(w.content, "ФАЙЛОВ"), "30012");
    EXPECT_EQ(text_after(w.content, "КАТАЛОГОВ"), "403");
    EXPECT_EQ(text_after(w.content, "ОШИБОК"), "2");
    // The span runs from free space before the oldest run in the period to free space after the
    // newest one.
    EXPECT_EQ(text_after(w.content, "СВОБОДНОЕ МЕСТО"), "10.0 МБ  →  18.0 МБ");
    // Skipped is 1 in each of the two runs, and the 2 errors are all from the newer one.
    EXPECT_EQ(text_after(w.content, "10.0 МБ  →  18.0 МБ"), "Пропущено: 2 · Ошибок: 2");
    const std::vector<std::string> first_row{"1.0 МБ · с замечаниями", "+5.0 МБ свободно"};
    // Row 0 is the newest run. Its status is "completed", but its 2 errors turn the note from "OK"
    // into "с замечаниями".
    EXPECT_EQ(rows(w.content, 292).at(0).text, first_row[0]);
    EXPECT_EQ(rows(w.content, 292).at(0).value, 1 << 20);
    // The scale is the largest run, 3 МБ, so this bar is a third full.
    EXPECT_EQ(rows(w.content, 292).at(0).maximum, 3 << 20);
    EXPECT_EQ(text_after(w.content, first_row[0]), first_row[1]);
    EXPECT_EQ(rows(w.content, 292).at(1).text, "3.0 МБ · OK");
    EXPECT_EQ(text_after(w.content, "Логи"), "3.0 МБ");
    // Finds the category's amount and not the run's, because the run's label is the longer text
    // "3.0 МБ · OK" and only whole texts match.
    EXPECT_EQ(text_after(w.content, "3.0 МБ"), "3 объекта");
    EXPECT_EQ(text_after(w.content, "Корзина"), "1.0 МБ");
    EXPECT_EQ(text_after(w.content, "1.0 МБ"), "1 объект");

    // Each run's start as the local date and time, not the stored seconds.
    const auto date = text_after(w.content, first_row[1]);
    EXPECT_EQ(date, ui::local_date_time_text(history::now_seconds() - 2 * 3600));
    EXPECT_EQ(date.size(), std::string_view("16.12.2026 14:20").size()) << date;
}

TEST_F(StatisticsWindow, TheFooterSitsBelowTheLastCategoryRow) {
    const auto run = add_run({.reclaimed = 1});
    // Five is as many categories as the window lists, so the rows reach as far down as they can.
    for (int i = 0; i < 5; ++i) add_entries(run, "cat-" + std::to_string(i), 1, 1000);
    const auto w = open_from_menu();
    const ViewInfo* footer =
        standin::find_view_with_text(w.content, "Данные хранятся локально · SQLite · KUZO Cleaner");
    ASSERT_NE(footer, nullptr);
    const double footer_top = footer->frame.origin.y + footer->frame.size.height;
    double lowest_row = 1e9;
    // AppKit's y grows upward, so the lowest view has the smallest origin. The footer is left out
    // by address, which works because the pointer and the loop refer to the same recorded tree.
    for (const auto& view : w.content.subviews) {
        if (&view != footer && view.frame.origin.y < lowest_row) lowest_row = view.frame.origin.y;
    }
    // Makes sure the category rows are really there, since the position check below would mean
    // little without them.
    EXPECT_EQ(rows(w.content, 218).size(), 5u);
    EXPECT_LE(footer_top, lowest_row) << "footer top " << footer_top << ", lowest row " << lowest_row;
}

TEST_F(StatisticsWindow, ShowsSixRunsScaledOverAllTwelve) {
    // The largest run is the oldest of the twelve, so it is not shown.
    for (int i = 0; i < 12; ++i) add_entries(add_run({.hours_ago = 12 - i}), "Логи", 1, i == 0 ? 12000 : 100 * (i + 1));
    // Run i is 12 - i hours old, so the newest is i = 11 with 100 * 12 = 1200 bytes, shown as 1.2
    // КБ.
    const auto shown = rows(open_from_menu().content, 292);
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_EQ(shown.front().text, "1.2 КБ · OK") << "newest first";
    // The 12000 belongs to a run that is not listed, so the scale has to be taken before the list
    // is cut to six.
    for (const auto& row : shown) EXPECT_EQ(row.maximum, 12000.0) << row.text;
    EXPECT_EQ(shown.front().value, 1200.0);
}

TEST_F(StatisticsWindow, ShowsFiveOfEightCategories) {
    const auto run = add_run({.reclaimed = 1});
    // Sizes rise with the number, from 1000 to 8000 bytes, so the order shown is the reverse of
    // the order of insertion: cat-7 down to cat-3.
    for (int i = 0; i < 8; ++i) add_entries(run, "cat-" + std::to_string(i), 1, 1000 * (i + 1));
    const auto shown = rows(open_from_menu().content, 218);
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown.front().text, "cat-7");
    EXPECT_EQ(shown.back().text, "cat-3");
    for (const auto& row : shown) EXPECT_EQ(row.maximum, 8000.0);
}

TEST_F(StatisticsWindow, FreeSpaceThatFellShowsNoGain) {
    // Free space falls by 1000 bytes while one entry still removes 5. The gain stops at zero
    // instead of going negative, and the 5 bytes are shown as removed.
    add_entries(add_run({.reclaimed = 0, .free_before = 5000, .free_after = 4000}), "Логи", 1, 5);
    const auto w = open_from_menu();
    EXPECT_EQ(text_after(w.content, "5 Б · OK"), "+0 Б свободно");
}

// A stopped run is a finished one, and says so; runs an earlier version recorded did not count
// every file and folder, and no count is made up for them.
TEST_F(StatisticsWindow, StoppedRunsAndRunsOfAnEarlierVersion) {
    add_entries(add_run({.hours_ago = 3, .status = "stopped", .files_removed = 40, .folders_removed = 2}), "Логи", 1,
                2048);
    // Both counts are left unset and stored as NULL. The run still counts towards the runs and the
    // bytes, only not towards files and folders.
    add_entries(add_run({.hours_ago = 5}), "Логи", 1, 1024);
    auto w = open_from_menu();
    EXPECT_EQ(text_after(w.content, "ЗАПУСКОВ"), "2");
    EXPECT_EQ(rows(w.content, 292).at(0).text, "2.0 КБ · остановлено");
    EXPECT_EQ(rows(w.content, 292).at(1).text, "1.0 КБ · OK");
    EXPECT_EQ(text_after(w.content, "ФАЙЛОВ"), "40") << "the runs that counted them";
    EXPECT_EQ(text_after(w.content, "КАТАЛОГОВ"), "2");
    // 2048 + 1024 bytes: the stopped run's entries count like any other's.
    EXPECT_EQ(text_after(w.content, "ВСЕГО ОЧИЩЕНО"), "3.0 КБ");

    controller().statistics().close();  // the next open builds it again
    auto db = history::HistoryDb::open_or_create();
    // With no run left that has a count, the sum is unknown, and a dash is shown in place of a
    // zero.
    db->connection().exec("UPDATE cleanup_runs SET files_removed = NULL, folders_removed = NULL");
    w = open_from_menu();
    EXPECT_EQ(text_after(w.content, "ФАЙЛОВ"), "—");
    EXPECT_EQ(text_after(w.content, "КАТАЛОГОВ"), "—");
}

TEST_F(StatisticsWindow, AnEmptyHistoryShowsZerosAndHeadingsOnly) {
    const auto w = open_from_menu();
    EXPECT_EQ(text_after(w.content, "ЗАПУСКОВ"), "0");
    EXPECT_EQ(text_after(w.content, "СВОБОДНОЕ МЕСТО"), "0 Б  →  0 Б");
    // No bars at all means neither list has a row, while the heading checked next is still there.
    EXPECT_TRUE(standin::find_views(w.content, ViewKind::progress_indicator).empty());
    EXPECT_NE(standin::find_view_with_text(w.content, "ПО КАТЕГОРИЯМ"), nullptr);
}

TEST_F(StatisticsWindow, IsBuiltOnceAndReusedAfterATitleBarClose) {
    add_run({.reclaimed = 1});
    open_from_menu();
    // Kept only to compare identity: the same address later means the window was not built again.
    const id window = controller().statistics().window().raw();

    ASSERT_TRUE(standin::click_close_button(window));
    EXPECT_FALSE(standin::window_info(window).visible);
    EXPECT_TRUE(controller().statistics().window()) << "the title-bar close keeps the slot";
    // Written while the window is hidden. The count of 1 after reopening shows that the history
    // was not read again.
    add_run({.reclaimed = 2});

    const auto again = open_from_menu();
    EXPECT_EQ(again.window, window);
    EXPECT_TRUE(again.visible);
    EXPECT_TRUE(again.key);
    EXPECT_EQ(text_after(again.content, "ЗАПУСКОВ"), "1") << "the figures of the first build";
    EXPECT_EQ(standin::live_count("NSWindow") - 1, 1u) << "one window besides the status bar's";

    // A right click brings it to the front and activates the application.
    const int activations = standin::application().activate_calls;
    ASSERT_TRUE(standin::click_status_button(appkit::event_type::right_mouse_down));
    // The click went to the window instead of opening the status menu.
    EXPECT_FALSE(standin::popped_up_menu().has_value());
    EXPECT_EQ(standin::windows_on_screen().front(), window);
    EXPECT_EQ(standin::application().activate_calls, activations + 1);
    EXPECT_EQ(controller().statistics().window().raw(), window);
}

TEST_F(StatisticsWindow, ALoadFailureShowsNothingAndTheNextOpenTriesAgain) {
    const auto db = home() / "Library/Application Support/Kuzo-Cleaner/history.sqlite3";
    kuzo::test::make_dirs(db);  // a folder where the database should be

    ::testing::internal::CaptureStderr();
    choose("Статистика…");
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Only the beginning is compared: the operation and the path are fixed here, the reason after
    // them is left open.
    EXPECT_TRUE(err.starts_with("statistics load failed: open " + db.string() + ": ")) << err;
    EXPECT_TRUE(err.ends_with("\n"));
    EXPECT_EQ(std::ranges::count(err, '\n'), 1);
    EXPECT_FALSE(controller().statistics().window());
    EXPECT_TRUE(standin::windows_on_screen().empty());

    // Removes the blocking folder, which has to be empty for this to succeed. No database is left
    // in its place, and the second open still gives a window.
    fs::remove(db);
    choose("Статистика…");
    EXPECT_TRUE(controller().statistics().window());
}

// Another process that holds the history's write lock, in the middle of recording a run,
// until it is dropped.
class WriterHoldingTheLock {
public:
    explicit WriterHoldingTheLock(const fs::path& db) {
        // One pipe for each direction: the child writes a byte to `ready` once it holds the lock,
        // and the end of `release` tells it to let go.
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            // The child is a copy of the test process, so no exception may leave this block: it
            // would carry on into the test framework. It ends through _exit, which also skips the
            // exit handlers inherited from the parent.
            try {
                SQLite::Database writer(db.string(), SQLite::OPEN_READWRITE);
                // Takes the write lock at once, not at the first write, so the lock is already
                // held when the byte is sent.
                writer.exec("BEGIN EXCLUSIVE");
                // Never committed: the child exits with the transaction open, so the row does not
                // become part of the history.
                writer.exec("INSERT INTO cleanup_runs (started_at, finished_at, status) VALUES (1, 1, 'completed')");
                [[maybe_unused]] auto w = ::write(ready[1], "r", 1);
                char c;
                // Blocks until the parent closes its end. No byte is ever sent, and the end of the
                // pipe is enough to wake it.
                [[maybe_unused]] auto r = ::read(release[0], &c, 1);
            } catch (...) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char c = 0;
        // The parent has closed its own write end by now, so a child that fails before it has the
        // lock makes this read return 0 instead of blocking forever.
        holding_ = ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
    }
    ~WriterHoldingTheLock() {
        // The pipe has to be closed before the wait, or the child would stay in its read and
        // waitpid would never return.
        if (release_ >= 0) ::close(release_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    bool holding() const { return holding_; }

private:
    // Both -1 defaults mean "nothing to clean up", which is what the destructor finds when a pipe
    // could not be made.
    pid_t pid_ = -1;
    int release_ = -1;
    bool holding_ = false;
};

TEST_F(StatisticsWindow, OpensWhileAnotherProcessHoldsTheWriteLock) {
    add_run({.reclaimed = 1 << 20});
    const WriterHoldingTheLock writer(home() / data_folder_relative / history_file_name);
    // Without a lock really held, the rest of the test would pass and prove nothing.
    ASSERT_TRUE(writer.holding());

    ::testing::internal::CaptureStderr();
    const auto w = open_from_menu();
    // The load reported no error, so the lock did not get in its way.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(text_after(w.content, "ЗАПУСКОВ"), "1") << "what was committed before the writer began";
}

TEST_F(StatisticsWindow, ShowsTheHistoryOfAReadOnlyDataFolder) {
    // Mounted before the runs are added, so that the database is created on the file system that
    // is made read-only later.
    kuzo::test::TmpfsMount data(home() / data_folder_relative, 16 << 20);
    if (!data.mounted()) GTEST_SKIP() << data.why_not();
    add_run({.reclaimed = 1 << 20});
    add_run({.reclaimed = 1 << 20});
    // Set only after both inserts, which need a writable folder. Opening the window must then
    // manage without writing there.
    ASSERT_TRUE(data.set_read_only(true));

    ::testing::internal::CaptureStderr();
    const auto w = open_from_menu();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(text_after(w.content, "ЗАПУСКОВ"), "2");
    EXPECT_TRUE(data.set_read_only(false));
}

}  // namespace
}  // namespace kuzo::tray::test
