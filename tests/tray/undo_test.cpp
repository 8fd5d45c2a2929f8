// Putting a run back: the popup's "Вернуть" and "Удалить сейчас" and the menu's "Вернуть
// последнюю очистку" run the real engine's undo and purge of that run, on a temporary home
// where a clean held a file of the Trash for 7 days; never beside a run. The engine beside the
// app writes down its arguments, then is the built one.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "history/latest_result.hpp"
#include "support/run_program.hpp"
#include "tray/app_paths.hpp"
#include "tray/ui/result_popup.hpp"
#include "tray/ui/texts.hpp"
#include "tray_fixture.hpp"

namespace kuzo::tray::test {
namespace {

using standin::ViewInfo;

constexpr std::uint64_t held_file_bytes = 5000;

class Undo : public TrayTest {
protected:
    void SetUp() override {
        TrayTest::SetUp();
        if (HasFatalFailure()) return;
        kuzo::test::write_file(trashed(), held_file_bytes);
        kuzo::test::set_age(trashed(), 10 * 86400);
        const auto clean = kuzo::test::run_engine({"clean", "--yes", "--hold", "7"},
                                                  {.env = {{"PATH", tools().string()}}, .stdin_text = {}});
        ASSERT_EQ(clean.exit_code, 0) << clean.err;
        ASSERT_FALSE(fs::exists(trashed())) << "held, not in its place";
        const auto latest = history::read_latest_result();
        ASSERT_TRUE(latest.has_value());
        ASSERT_EQ(latest->held_bytes, held_file_bytes);
        ASSERT_TRUE(latest->held_until.has_value());
        run_ = *latest;

        const auto engine = bundle_.path() / "kuzo-cleaner-engine";
        kuzo::test::write_text(engine, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + calls_file().string() + "'\nexec '" +
                                           kuzo::test::engine_path() + "' \"$@\"\n");
        ::chmod(engine.c_str(), 0755);
        set_executable(bundle_.path() / "kuzo-cleaner-tray");
        start_app_past_launch();
        settle_check();
    }

    fs::path calls_file() const { return bundle_.path() / "calls"; }
    // What the app had the engine do with held items, one command a line.
    std::vector<std::string> held_calls() const {
        std::vector<std::string> lines;
        std::ifstream in(calls_file());
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("undo ") || line.starts_with("purge ")) lines.push_back(line);
        }
        return lines;
    }
    std::string run_text(const char* command) const { return std::string(command) + " " + std::to_string(run_.id); }

    fs::path trashed() const { return home() / ".Trash/old.bin"; }

    // Lets the check the app started (its purge, then its scan) end.
    void settle_check() {
        for (int step = 0; step < 3 && controller().check().running(); ++step) {
            wait_for_exit(controller().check().pid());
            animation_tick();
        }
        ASSERT_FALSE(controller().check().running());
    }

    // The menu's item and whether it can be chosen; none while the menu lacks it.
    std::optional<bool> menu_item_enabled(std::string_view title) {
        for (const auto& item : standin::menu_info(controller().status().menu().raw()).items) {
            if (item.title == title) return item.enabled;
        }
        return std::nullopt;
    }
    std::optional<bool> undo_item() { return menu_item_enabled("Вернуть последнюю очистку"); }

    standin::WindowInfo popup() const { return standin::window_info(controller().result_popup().window().raw()); }
    static const ViewInfo* find(const standin::WindowInfo& w, std::string_view text) {
        return standin::find_view_with_text(w.content, text);
    }

    // The command on held items the app started: it ends, and the next tick reads the result.
    void finish_held() {
        ASSERT_GT(controller().held().pid(), 0) << "no undo or purge runs";
        wait_for_exit(controller().held().pid());
        animation_tick();
        ASSERT_EQ(controller().held().pid(), -1);
    }

    history::RunRecord run_;

private:
    kuzo::test::TempDir bundle_;
};

TEST_F(Undo, TheMenuPutsTheLatestRunBack) {
    const auto titles = menu_titles();
    ASSERT_GE(titles.size(), 2u);
    EXPECT_EQ(titles[0], "Старт очистки");
    EXPECT_EQ(titles[1], "Вернуть последнюю очистку") << "under the run's item";
    EXPECT_EQ(undo_item(), true);

    choose("Вернуть последнюю очистку");
    ASSERT_GT(controller().held().pid(), 0);
    // Neither a second command nor a clean beside it.
    EXPECT_EQ(undo_item(), false);
    EXPECT_EQ(menu_item_enabled("Старт очистки"), false);
    controller().start_pause();
    EXPECT_EQ(controller().run().pid(), -1) << "a clean beside an undo";

    finish_held();
    EXPECT_EQ(held_calls(), std::vector<std::string>{run_text("undo")});
    EXPECT_TRUE(fs::exists(trashed())) << "put back";
    EXPECT_EQ(fs::file_size(trashed()), held_file_bytes);
    EXPECT_EQ(undo_item(), std::nullopt) << "nothing is held any more";
    EXPECT_EQ(menu_item_enabled("Старт очистки"), true);
    EXPECT_EQ(history::read_latest_result()->held_bytes, 0u);
    EXPECT_EQ(status_title(), "Kz");
}

TEST_F(Undo, ThePopupSaysWhatIsHeldUntilWhenAndPutsItBack) {
    controller().open_result_popup(run_);
    const std::string line = "Можно вернуть до " + ui::local_day_time_text(*run_.held_until) + ": 4.9 КБ";
    EXPECT_EQ(ui::held_line_text(run_), line);
    auto w = popup();
    const ViewInfo* held = find(w, line);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->frame, appkit::make_rect(28, 76, 504, 18));
    const ViewInfo* undo = find(w, "Вернуть");
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->action, "undoShownRun:");
    EXPECT_EQ(undo->target, app_->controller.raw());
    EXPECT_EQ(find(w, "Удалить сейчас")->action, "purgeShownRun:");
    // Four buttons in the bottom row, none over another, within the popup's margins.
    double right = 28 - 12;
    for (const char* title : {"Статистика…", "Вернуть", "Удалить сейчас", "Закрыть"}) {
        const ViewInfo* b = find(w, title);
        ASSERT_NE(b, nullptr) << title;
        EXPECT_EQ(b->frame.origin.y, 24) << title;
        EXPECT_GE(b->frame.origin.x, right + 12) << title;
        right = b->frame.origin.x + b->frame.size.width;
    }
    EXPECT_LE(right, 560 - 28);

    ASSERT_TRUE(standin::press_button(undo->view));
    ASSERT_GT(controller().held().pid(), 0);
    EXPECT_FALSE(standin::press_button(find(popup(), "Удалить сейчас")->view)) << "disabled while the undo runs";
    finish_held();
    EXPECT_EQ(held_calls(), std::vector<std::string>{run_text("undo")});

    EXPECT_TRUE(fs::exists(trashed()));
    ASSERT_TRUE(controller().result_popup().window()) << "the popup stays, brought up to date";
    w = popup();
    EXPECT_EQ(find(w, line), nullptr);
    EXPECT_EQ(find(w, "Вернуть"), nullptr);
    EXPECT_EQ(find(w, "Закрыть")->frame, appkit::make_rect(362, 24, 170, 40));
    EXPECT_EQ(standin::windows_on_screen().size(), 1u);
}

TEST_F(Undo, DeleteNowPurgesTheRunAndCountsWhatItRemoved) {
    controller().open_result_popup(run_);
    ASSERT_TRUE(standin::press_button(find(popup(), "Удалить сейчас")->view));
    ASSERT_GT(controller().held().pid(), 0);
    EXPECT_EQ(undo_item(), false);
    finish_held();
    EXPECT_EQ(held_calls(), std::vector<std::string>{run_text("purge")});

    EXPECT_FALSE(fs::exists(trashed()));
    const auto latest = history::read_latest_result();
    ASSERT_TRUE(latest.has_value());
    EXPECT_EQ(latest->held_bytes, 0u);
    EXPECT_EQ(latest->deleted_bytes, held_file_bytes);
    const auto w = popup();
    EXPECT_EQ(find(w, "Удалить сейчас"), nullptr);
    const auto texts = standin::texts(w.content);
    const auto freed = std::ranges::find(texts, "ОСВОБОЖДЕНО");
    ASSERT_NE(freed, texts.end());
    EXPECT_EQ(*(freed + 1), "4.9 KB") << "what the purge removed counts as removed";
    EXPECT_EQ(undo_item(), std::nullopt);
}

// An item whose place is taken stays held: undo ends with status 1, the app says so and shows
// what is still held.
TEST_F(Undo, AnUndoThatLeavesItemsHeldSaysSo) {
    kuzo::test::write_file(trashed(), 10);
    controller().open_result_popup(run_);
    ASSERT_TRUE(standin::press_button(find(popup(), "Вернуть")->view));
    ::testing::internal::CaptureStderr();
    finish_held();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Kuzo-Cleaner: undo " + std::to_string(run_.id) + " ended with status 1\n");
    EXPECT_EQ(status_title(), "Kz !");
    EXPECT_EQ(fs::file_size(trashed()), 10u) << "never overwritten";
    EXPECT_NE(find(popup(), ui::held_line_text(run_)), nullptr) << "still held";
    // Offered still, though not beside the check that follows the undo, whose purge runs first.
    EXPECT_TRUE(undo_item().has_value()) << "and still offered";
    EXPECT_TRUE(controller().check().purging());
    standin::advance(3.1);
    EXPECT_EQ(status_title(), "Kz");
}

// While a clean runs, nothing acts on held items; once it has ended, the latest run is the new
// one, which holds nothing, so the menu no longer offers to put anything back.
TEST_F(Undo, NeverBesideAClean) {
    controller().open_result_popup(run_);
    choose("Старт очистки");
    ASSERT_GT(controller().run().pid(), 0);
    EXPECT_EQ(undo_item(), false);
    EXPECT_FALSE(standin::press_button(find(popup(), "Вернуть")->view));
    controller().undo_shown_run();
    controller().undo_latest();
    controller().purge_shown_run();
    EXPECT_EQ(controller().held().pid(), -1);
    EXPECT_TRUE(held_calls().empty());

    open_gate();
    wait_for_exit(controller().run().pid());
    animation_tick();
    EXPECT_EQ(status_title(), "Kz ✓");
    EXPECT_EQ(undo_item(), std::nullopt);
    EXPECT_NE(controller().result_popup().run_id(), run_.id) << "the new run's popup";
    EXPECT_FALSE(fs::exists(trashed())) << "still held by the earlier run";
}

}  // namespace
}  // namespace kuzo::tray::test
