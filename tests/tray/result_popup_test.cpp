// The result popup through the stand-in: its verdict, figures, categories,
// position and slot; and a run from the menu that ends in it.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "history/latest_result.hpp"
#include "tray/app_paths.hpp"
#include "tray/ui/result_popup.hpp"
#include "tray/ui/texts.hpp"
#include "tray_fixture.hpp"

namespace kuzo::tray::test {
namespace {

using appkit::Rgba;
using history::RunRecord;
using standin::ViewInfo;
using standin::ViewKind;

constexpr std::uint64_t gib = 1ULL << 30;

TEST(ResultTexts, FormatBytes) {
    // The unit is chosen before rounding: 1048575 bytes are still under 1 MB, and 1023.999 KB
    // prints as 1024.0 KB. KB and MB take one decimal, GB and TB two. gib / 200 is cut to a whole
    // byte, so that case lies just under 1.005 and prints 1.00. TB is the last unit, so the
    // largest value gives 2^64 / 2^40 = 16777216.
    const std::vector<std::pair<std::uint64_t, std::string>> cases{
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {(1ULL << 20) - 1, "1024.0 KB"},
        {1ULL << 20, "1.0 MB"},
        {5 * (1ULL << 20) + (1ULL << 19), "5.5 MB"},
        {3 * gib, "3.00 GB"},
        {gib + gib / 200, "1.00 GB"},
        {1ULL << 40, "1.00 TB"},
        {std::numeric_limits<std::uint64_t>::max(), "16777216.00 TB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(ui::bytes_text(bytes), text) << bytes;
}

TEST(ResultTexts, Duration) {
    // Milliseconds are cut to whole seconds, not rounded: 59999 gives 59, and 125500 gives 125
    // seconds, that is 2 minutes 5. Minutes are not carried into hours, so an hour reads as 60
    // minutes.
    const std::vector<std::pair<std::uint64_t, std::string>> cases{
        {0, "0 сек"},           {999, "0 сек"},          {59999, "59 сек"},
        {60000, "1 мин 0 сек"}, {125500, "2 мин 5 сек"}, {3600000, "60 мин 0 сек"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(ui::russian_duration_text(ms), text) << ms;
}

// The figures agree with each other: free space grows by the 3 GiB deleted, so no free-space note
// is due, and 3 of 4 GiB fills the efficiency bar to 0.75. The removed counts differ from the
// deleted ones so that a test can tell which pair is shown. Tests that change one figure must keep
// the related ones in mind.
RunRecord sample(std::string status = "completed", std::uint64_t errors = 0) {
    RunRecord r;
    r.id = 7;
    r.status = std::move(status);
    r.errors = errors;
    r.free_before = 100 * gib;
    r.free_after = 103 * gib;
    r.discovered_bytes = 4 * gib;
    r.reclaimed_bytes = 3 * gib;
    r.deleted_bytes = 3 * gib;
    r.files_deleted = 12;
    r.dirs_deleted = 4;
    r.files_removed = 301200;
    r.folders_removed = 4500;
    r.skipped = 6;
    r.duration_ms = 125500;
    r.categories = {{"Кэши приложений", 2 * gib}, {"Логи", gib}};
    return r;
}

class ResultPopup : public TrayTest {
protected:
    void SetUp() override {
        TrayTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so it has to be
        // looked for here before the app is started.
        if (HasFatalFailure()) return;
        start_app_past_launch();
    }

    // Goes through the controller, so an earlier popup is replaced as in the app. The result must
    // be kept in a variable while pointers found in its content are in use, because they point
    // into it.
    standin::WindowInfo open(const RunRecord& r) {
        controller().open_result_popup(r);
        EXPECT_TRUE(controller().result_popup().window());
        return standin::window_info(controller().result_popup().window().raw());
    }

    // The text shown right after `caption` (a card's or a column's value).
    static std::string text_after(const ViewInfo& root, std::string_view caption) {
        const auto all = standin::texts(root);
        const auto found = std::ranges::find(all, caption);
        return found == all.end() || found + 1 == all.end() ? "<none>" : *(found + 1);
    }

    static std::string text_at(const ViewInfo& root, double x, double y) {
        for (const auto* v : standin::find_views(root, ViewKind::text_field)) {
            if (v->frame.origin.x == x && v->frame.origin.y == y) return v->text;
        }
        return "<none>";
    }

    // Plain views with a layer: cards, bar tracks and fills, in the order added.
    static std::vector<const ViewInfo*> layered_views(const ViewInfo& root) {
        // Only direct subviews are looked at, and the pointers refer into root.subviews, so root
        // must outlive the result.
        std::vector<const ViewInfo*> out;
        for (const auto& v : root.subviews) {
            if (v.kind == ViewKind::view && v.layer) out.push_back(&v);
        }
        return out;
    }

    // The fill widths of the bars whose track is `width` points wide, in order.
    static std::vector<double> fills(const ViewInfo& root, double width) {
        const auto views = layered_views(root);
        std::vector<double> out;
        // A track is known by its width and its 3-point corners, and the layered view added right
        // after it is its fill. The bound keeps views[i + 1] valid when a track comes last.
        for (std::size_t i = 0; i + 1 < views.size(); ++i) {
            if (views[i]->frame.size.width == width && views[i]->layer->corner_radius == 3.0) {
                out.push_back(views[i + 1]->frame.size.width);
                // Steps over the fill, so that a full one, as wide as its track, is not counted as
                // another track.
                ++i;
            }
        }
        return out;
    }
};

TEST_F(ResultPopup, WarnsOnErrorsOrAnyStatusButCompleted) {
    struct Case {
        const char* status;
        std::uint64_t errors;
        bool warn;
    };
    // Status and error count each suffice for a warning: "completed" with 3 errors warns, and so
    // does "partial" with none. The comparison is case-sensitive, so "Completed" warns too.
    for (const Case c : {Case{"completed", 0, false}, Case{"completed", 3, true}, Case{"partial", 0, true},
                         Case{"completed_with_errors", 0, true}, Case{"Completed", 0, true}}) {
        SCOPED_TRACE(std::string(c.status) + " errors=" + std::to_string(c.errors));
        const auto w = open(sample(c.status, c.errors));
        const Rgba tone = c.warn ? Rgba{1.0, 0.62, 0.16, 1.0} : Rgba{0.08, 0.8, 1.0, 1.0};
        // One tone colours the window's border, the cards' borders and the bar's fill; they differ
        // in alpha alone.
        const auto with_alpha = [&](double a) { return Rgba{tone.red, tone.green, tone.blue, a}; };
        EXPECT_EQ(text_at(w.content, 28, 532), c.warn ? "ЗАВЕРШЕНО С ЗАМЕЧАНИЯМИ" : "ОЧИСТКА ЗАВЕРШЕНА");
        EXPECT_EQ(text_at(w.content, 28, 503),
                  c.warn ? "Не всё удалось удалить — детали сохранены в статистике" : "Очистка завершена успешно");
        EXPECT_EQ(w.content.layer->border_color, with_alpha(0.58));
        const auto views = layered_views(w.content);
        // The order is three cards (0 to 2), the efficiency track (3) and its fill (4), so index 4
        // needs at least five views.
        ASSERT_GE(views.size(), 5u);
        for (int card = 0; card < 3; ++card) EXPECT_EQ(views[card]->layer->border_color, with_alpha(0.24));
        EXPECT_EQ(views[4]->layer->background, with_alpha(0.96)) << "the efficiency bar's fill";
    }
    EXPECT_EQ(standin::windows_on_screen().size(), 1u) << "each popup replaced the one before";
}

TEST_F(ResultPopup, ShowsTheRunsFigures) {
    const auto w = open(sample());
    EXPECT_EQ(w.style_mask, 0u);
    EXPECT_FALSE(w.released_when_closed);
    EXPECT_TRUE(w.visible);
    EXPECT_FALSE(w.key) << "not made key";
    EXPECT_EQ(standin::application().activate_calls, 0) << "the application is not activated";
    EXPECT_EQ(text_after(w.content, "БЫЛО"), "100.00 GB");
    EXPECT_EQ(text_after(w.content, "СТАЛО"), "103.00 GB");
    EXPECT_EQ(text_after(w.content, "ОСВОБОЖДЕНО"), "3.00 GB");
    EXPECT_EQ(text_at(w.content, 335, 365), "3.00 GB / 4.00 GB");
    // 3 GiB deleted of 4 GiB found is 0.75, so the fill is 378 of 504 points wide. The efficiency
    // bar comes before the category bars, hence front().
    EXPECT_EQ(fills(w.content, 504).front(), 504 * 0.75);
    EXPECT_EQ(standin::find_view_with_text(w.content, "свободное место: +3.00 GB"), nullptr)
        << "no second figure where free space grew by what was removed";
    // Every file and folder removed, not the 12 files and 4 folders deleted whole.
    const std::vector<std::string> counters{"301200", "4500", "6", "0", "2 мин 5 сек"};
    // The five columns start at x = 28 and are 102 points apart: 28, 130, 232, 334, 436.
    for (std::size_t i = 0; i < counters.size(); ++i) {
        EXPECT_EQ(text_at(w.content, 28 + 102.0 * static_cast<double>(i), 279), counters[i]);
    }
    const auto* artwork = standin::find_views(w.content, ViewKind::image_view).at(0);
    EXPECT_TRUE(artwork->image_path.ends_with("/Kuzo-About.png"));
    EXPECT_EQ(artwork->frame, appkit::make_rect(430, 505, 105, 105));
}

// The card says what the run removed; what free space did goes under it, labelled, where the two
// read otherwise (other programs write and delete meanwhile).
TEST_F(ResultPopup, TheFreedCardShowsWhatTheRunRemoved) {
    struct Case {
        std::uint64_t deleted, free_before, free_after;
        const char* card;
        const char* note;  // nullptr: none
        const char* efficiency;
    };
    // The note appears when the change in free space reads differently from the card. In the first
    // case nothing was deleted, yet free space grew by 1138166333 bytes, or 1.06 GB. In the last
    // it fell by 3 GiB although 3 GiB were deleted, and the note carries the minus sign U+2212,
    // not a hyphen.
    const Case cases[] = {
        {0, 100 * gib, 100 * gib + 1138166333, "0 B", "свободное место: +1.06 GB", "0 B / 4.00 GB"},
        {102400, 100 * gib, 100 * gib, "100.0 KB", "свободное место: +0 B", "100.0 KB / 4.00 GB"},
        {3 * gib, 100 * gib, 103 * gib, "3.00 GB", nullptr, "3.00 GB / 4.00 GB"},
        {3 * gib, 103 * gib, 100 * gib, "3.00 GB", "свободное место: \u22123.00 GB", "3.00 GB / 4.00 GB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.card);
        auto r = sample();
        r.deleted_bytes = c.deleted;
        r.free_before = c.free_before;
        r.free_after = c.free_after;
        // The values are unsigned, so a fall in free space has to become 0 here; subtracting would
        // wrap to a huge number. The card still says 3.00 GB in that case, as it follows
        // deleted_bytes.
        r.reclaimed_bytes = c.free_after > c.free_before ? c.free_after - c.free_before : 0;
        const auto w = open(r);
        EXPECT_EQ(text_after(w.content, "ОСВОБОЖДЕНО"), c.card);
        EXPECT_EQ(text_at(w.content, 376, 384), c.note ? c.note : "<none>");
        EXPECT_EQ(text_after(w.content, "ЭФФЕКТИВНОСТЬ"), c.efficiency);
    }
}

// A run stopped part way says so, and shows what it removed until then; a result an earlier
// engine wrote has no counts of what was removed inside items, and none are made up.
TEST_F(ResultPopup, AStoppedRunAndAnEarlierEnginesResult) {
    // A stopped run shares the warning tone but has a heading and a line of its own.
    auto r = sample("stopped");
    auto w = open(r);
    EXPECT_EQ(text_at(w.content, 28, 532), "ОЧИСТКА ОСТАНОВЛЕНА");
    EXPECT_EQ(text_at(w.content, 28, 503), "Остановлена до завершения — удалённое сохранено в статистике");
    EXPECT_EQ(w.content.layer->border_color, (Rgba{1.0, 0.62, 0.16, 0.58})) << "the warning tone";
    EXPECT_EQ(text_after(w.content, "ОСВОБОЖДЕНО"), "3.00 GB");
    EXPECT_EQ(text_after(w.content, "ФАЙЛЫ"), "301200");

    r = sample();
    // files_deleted and dirs_deleted keep their 12 and 4, so the dashes also show that the popup
    // does not fall back to them.
    r.files_removed.reset();
    r.folders_removed.reset();
    w = open(r);
    EXPECT_EQ(text_after(w.content, "ФАЙЛЫ"), "—");
    EXPECT_EQ(text_after(w.content, "КАТАЛОГИ"), "—");
}

TEST_F(ResultPopup, EfficiencyBarKeepsItsMinimumAndItsCap) {
    auto r = sample();
    // With nothing found there is no ratio to take, and the bar still shows a fill 2 points wide.
    r.discovered_bytes = 0;
    r.reclaimed_bytes = 0;
    r.deleted_bytes = 0;
    auto w = open(r);
    EXPECT_EQ(text_at(w.content, 335, 365), "0 B / 0 B");
    EXPECT_EQ(fills(w.content, 504).front(), 2.0);

    // 5 / 4 would give 630 points, which is cut to the track's 504.
    r.deleted_bytes = 5 * gib;
    r.discovered_bytes = 4 * gib;
    w = open(r);
    EXPECT_EQ(fills(w.content, 504).front(), 504.0) << "more removed than found fills the bar, no more";
}

TEST_F(ResultPopup, ShowsTheFirstThreeNonZeroCategoriesAsListed) {
    auto r = sample();
    // As the engine names them; shown by their Russian names, and a name of another version as it is.
    r.categories = {{"Пусто", 0}, {"Logs", 100}, {"Trash", 400}, {"Ноль", 0}, {"npm cache", 200}, {"Кэши", 800}};
    // Zero entries are dropped before the first three are taken, and the listed order stays: Logs
    // 100, Trash 400, npm cache 200, in rows 45 points apart. Nothing is sorted by size, so the
    // largest entry, 800, falls out as the fourth.
    const auto w = open(r);
    EXPECT_EQ(text_at(w.content, 28, 204), "Логи");
    EXPECT_EQ(text_at(w.content, 405, 204), "100 B");
    EXPECT_EQ(text_at(w.content, 28, 159), "Корзина");
    EXPECT_EQ(text_at(w.content, 28, 114), "Кэш npm");
    EXPECT_EQ(standin::find_view_with_text(w.content, "Кэши"), nullptr) << "a fourth is not shown";
    EXPECT_EQ(standin::find_view_with_text(w.content, "Пусто"), nullptr);
    // Scaled to the largest kept (400), not to the fourth (800).
    const std::vector<double> expected{504 * 0.25, 504.0, 504 * 0.5};
    // The first width is the efficiency bar; the rest are 100/400, 400/400 and 200/400 of 504,
    // that is 126, 504 and 252.
    EXPECT_EQ(fills(w.content, 504), (std::vector<double>{504 * 0.75, expected[0], expected[1], expected[2]}));
    EXPECT_EQ(standin::find_view_with_text(w.content, "Нет очищенных категорий"), nullptr);

    // An empty list and a list of zeros must look the same: the note takes the first row's place
    // and no category bar is drawn.
    for (const auto& none :
         {std::vector<history::RunCategory>{}, std::vector<history::RunCategory>{{"Логи", 0}, {"npm", 0}}}) {
        r.categories = none;
        const auto empty = open(r);
        const auto* note = standin::find_view_with_text(empty.content, "Нет очищенных категорий");
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->frame, appkit::make_rect(28, 204, 504, 20));
        EXPECT_EQ(fills(empty.content, 504).size(), 1u) << "only the efficiency bar";
    }
}

TEST_F(ResultPopup, OpensUnderTheStatusButton) {
    // The stand-in's status button: (1200, 878, 40, 22) on the screen.
    auto w = open(sample());
    // The popup's right edge lies 16 points past the button's, and its top 10 points below the
    // button's bottom: x = 1240 - 560 + 16 = 696, y = 878 - 620 - 10 = 248.
    EXPECT_EQ(w.frame, appkit::make_rect(1200 + 40 - 560 + 16, 878 - 620 - 10, 560, 620));

    // The button's frame is relative to its window, so its offset (10, 2) is added to the window's
    // (1200, 878), giving the origin (726, 250).
    controller().status().button()->set_frame(appkit::make_rect(10, 2, 60, 18));
    w = open(sample());
    EXPECT_EQ(w.frame.origin, (appkit::NSPoint{1200 + 10 + 60 - 560 + 16, 878 + 2 - 620 - 10}));
}

TEST_F(ResultPopup, WithoutAStatusButtonItOpensAtTheFallback) {
    // (900, 500), moved onto the visible part of the stand-in's screen (1440 × 878).
    controller().result_popup().open(sample(), appkit::Button());
    const auto w = standin::window_info(controller().result_popup().window().raw());
    EXPECT_EQ(w.frame, appkit::make_rect(1440 - 560, 878 - 620, 560, 620));
    // A button outside any window has no screen position either.
    EXPECT_EQ(ui::result_popup_origin(*appkit::Button::make(appkit::make_rect(0, 0, 40, 22))),
              (appkit::NSPoint{1440 - 560, 878 - 620}));
}

// Wherever the status item is, the whole popup is on the visible part of its screen
// (the stand-in's: 1440 × 878 points below the status bar).
TEST_F(ResultPopup, StaysInsideTheVisibleScreen) {
    struct Case {
        const char* where;
        appkit::NSRect item;  // the status item's window on the screen
        appkit::NSPoint origin;
    };
    // Each case breaks one edge before clamping: x = 896 is brought back to 880, x = -504 to 0,
    // and y = 300 - 620 - 10 = -330 to 0. The other coordinate keeps its usual value.
    for (const Case& c : {
             Case{"at the right edge", appkit::make_rect(1440 - 40, 878, 40, 22), {1440 - 560, 878 - 620 - 10}},
             Case{"at the left edge", appkit::make_rect(0, 878, 40, 22), {0, 878 - 620 - 10}},
             Case{"low on the screen", appkit::make_rect(700, 300, 40, 22), {700 + 40 - 560 + 16, 0}},
         }) {
        const auto window = appkit::Window::make(c.item, appkit::style_mask::borderless);
        const auto item = appkit::Button::make(appkit::make_rect(0, 0, c.item.size.width, c.item.size.height));
        window->content_view().add_subview(*item);
        EXPECT_EQ(ui::result_popup_origin(*item), c.origin) << c.where;
    }
}

TEST_F(ResultPopup, WithoutArtworkTheRestIsBuilt) {
    set_executable(fs::path("/nonexistent/bin/kuzo-cleaner-tray"));
    const auto w = open(sample());
    EXPECT_TRUE(standin::find_views(w.content, ViewKind::image_view).empty());
    EXPECT_NE(standin::find_view_with_text(w.content, "Закрыть"), nullptr);
}

TEST_F(ResultPopup, CloseEmptiesTheSlotAndResetsTheTitle) {
    // Gives the title something to lose, so that the return to "Kz" comes from closing the popup.
    controller().status().set_text(title_success);
    const auto w = open(sample());
    const auto* close = standin::find_view_with_text(w.content, "Закрыть");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->action, "closeResultPopup:");
    EXPECT_EQ(close->target, app_->controller.raw());
    EXPECT_EQ(standin::find_view_with_text(w.content, "Статистика…")->action, "openStatistics:");

    // Pressing goes through the button's target and action, so this covers the controller's
    // handler and not just the names checked above.
    ASSERT_TRUE(standin::press_button(close->view));
    EXPECT_FALSE(controller().result_popup().window());
    EXPECT_TRUE(standin::windows_on_screen().empty());
    EXPECT_EQ(status_title(), "Kz");
}

// The real engine as the child, on the temporary home.
class ResultPopupRun : public ResultPopup {
protected:
    std::int64_t run_from_menu() {
        choose("Старт очистки");
        EXPECT_GT(controller().run().pid(), 0);
        // A method that returns a value cannot use ASSERT, so a start that failed leaves here
        // instead of waiting for a process that does not exist. The id 0 stands for no result.
        if (controller().run().pid() < 0) return 0;
        open_gate();
        wait_for_exit(controller().run().pid());
        // The app takes note of the child's end on a tick; without it the popup and the title
        // would not yet reflect the run.
        animation_tick();
        const auto latest = history::read_latest_result();
        return latest ? latest->id : 0;
    }
};

TEST_F(ResultPopupRun, TwoSuccessfulRunsLeaveOnePopupShowingTheSecond) {
    run_from_menu();
    ASSERT_TRUE(controller().result_popup().window());
    const id first = controller().result_popup().window().raw();
    // Holding a reference keeps the closed window readable, and keeps its address from being
    // reused by the second popup, which would spoil the comparison of the two.
    const auto keep = appkit::Retained<appkit::Object>::retain(appkit::Object(first));  // to look at it after
    fs::remove(gate());
    // A file the second run removes, so the two popups differ.
    kuzo::test::write_file(home() / ".Trash/old.bin", 3000);
    kuzo::test::set_age(home() / ".Trash/old.bin", 10 * 86400);
    run_from_menu();

    EXPECT_EQ(status_title(), "Kz ✓");
    const auto on_screen = standin::windows_on_screen();
    ASSERT_EQ(on_screen.size(), 1u);
    EXPECT_EQ(on_screen[0], controller().result_popup().window().raw());
    EXPECT_NE(on_screen[0], first);
    EXPECT_EQ(standin::window_info(first).close_calls, 1) << "the first popup was closed";
    const auto w = standin::window_info(on_screen[0]);
    // The category by its Russian name; the history keeps the engine's.
    EXPECT_EQ(text_after(w.content, "Корзина"), "2.9 KB") << "the second run's category";
    // 3000 / 1024 = 2.93, shown as 2.9 KB.
    EXPECT_EQ(text_after(w.content, "ОСВОБОЖДЕНО"), "2.9 KB") << "what the run removed, whatever the disk did";
}

TEST_F(ResultPopupRun, ThePopupsButtonOpensTheStatisticsWindow) {
    run_from_menu();
    ASSERT_TRUE(controller().result_popup().window());
    EXPECT_EQ(status_title(), "Kz ✓");
    const auto popup = standin::window_info(controller().result_popup().window().raw());
    const auto* button = standin::find_view_with_text(popup.content, "Статистика…");
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(standin::press_button(button->view));

    ASSERT_TRUE(controller().statistics().window());
    const auto stats = standin::window_info(controller().statistics().window().raw());
    EXPECT_EQ(stats.title, "KUZO Cleaner · Статистика");
    // Unlike the popup, which leaves the focus where it was, the statistics window becomes key.
    EXPECT_TRUE(stats.key);
    EXPECT_EQ(text_after(stats.content, "ЗАПУСКОВ"), "1") << "the run just made";
    EXPECT_TRUE(controller().result_popup().window()) << "the popup stays open";
    EXPECT_TRUE(standin::window_info(controller().result_popup().window().raw()).visible);
}

}  // namespace
}  // namespace kuzo::tray::test
