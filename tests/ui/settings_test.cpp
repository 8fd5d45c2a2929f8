// A click in the settings window is saved at once and decides what the next run skips.

#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "ui_fixture.hpp"

namespace kuzo::ui_test {
namespace {

namespace api = appkit::api;
using appkit::send;

// Finds the settings window's controls by their view tags, works them as a user would and reads
// settings.json back from disk, so the checks see what was stored and not just what the window
// shows. One test goes on to start a run and compares the arguments the engine received with the
// boxes clicked before.
class Settings : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        if (!HasFatalFailure()) start_app();
    }

    // Parses the file afresh on each call; a missing or malformed file throws, which fails the
    // test. A key that is absent reads as null and so equals neither true nor false.
    nlohmann::json saved() const {
        return nlohmann::json::parse(kuzo::test::read_text(data_folder() / "settings.json"));
    }
};

TEST_F(Settings, ACheckBoxClickIsSavedAndMappedOntoTheEnginesArguments) {
    struct Case {
        appkit::NSInteger tag;
        const char* title;
        const char* section;
        const char* key;
        // The names expected after "--skip", one pair of arguments each; empty where the box acts
        // through another argument.
        std::vector<std::string> skipped;
    };
    const std::vector<Case> cases{
        {1, "Корзина", "macos", "trash", {"Trash"}},
        {24, "npm", "development", "npm", {"npm cache"}},
        {52, "Старые версии", "homebrew", "old_versions", {"Homebrew cleanup"}},
        // Held no longer: the backups go at once, as everything else does by default.
        {81, "Хранить копии 7 дней перед удалением", "mobile", "hold_backups", {}},
    };
    choose("Настройки…");
    const id window = window_titled("Настройки KUZO Cleaner");
    ASSERT_NE(window, nullptr);
    // Grows with each click, as the boxes stay off until the one run at the end: after the first
    // two cases it ends in --skip Trash --skip "npm cache". The final comparison is exact, so the
    // cases must stand in the order in which the app passes them.
    std::vector<std::string> expected{"clean", "--max", "--yes"};
    for (const Case& c : cases) {
        const id box = send(content_view(window), api::view_with_tag, c.tag);
        ASSERT_NE(box, nullptr) << c.title;
        EXPECT_EQ(appkit::String(send(box, api::button_title)).utf8(), c.title);
        // A click toggles the box, so it has to start ticked for the click to turn it off.
        EXPECT_EQ(send(box, api::button_state), appkit::control_state::on) << c.title;
        send(box, api::control_perform_click, nullptr);
        EXPECT_EQ(send(box, api::button_state), appkit::control_state::off) << c.title;
        EXPECT_EQ(saved()[c.section][c.key], false) << c.title;
        for (const auto& name : c.skipped) {
            expected.emplace_back("--skip");
            expected.push_back(name);
        }
    }
    // An unticked browser keeps its caches.
    const id chrome = send(content_view(window), api::view_with_tag, appkit::NSInteger{10});
    ASSERT_NE(chrome, nullptr);
    send(chrome, api::control_perform_click, nullptr);
    EXPECT_EQ(saved()["browsers"]["chrome"], false);
    expected.insert(expected.end(), {"--keep", "~/Library/Caches/Google/Chrome"});

    // A box the engine has no counterpart for is disabled and stays as it is.
    const id podman = send(content_view(window), api::view_with_tag, appkit::NSInteger{70});
    ASSERT_NE(podman, nullptr);
    EXPECT_EQ(send(podman, api::control_is_enabled), appkit::no);
    // Compared as raw text, so a change to any setting would show, not just to this box's.
    const std::string before = kuzo::test::read_text(data_folder() / "settings.json");
    send(podman, api::control_perform_click, nullptr);
    EXPECT_EQ(kuzo::test::read_text(data_folder() / "settings.json"), before);

    send(button_titled(content_view(window), "Закрыть"), api::control_perform_click, nullptr);
    EXPECT_EQ(window_titled("Настройки KUZO Cleaner"), nullptr);

    // The unticked backup box shows up here as zero days; the general hold is zero without any
    // click in this test.
    expected.insert(expected.end(), {"--hold", "0", "--hold-backups", "0"});
    choose("Старт очистки");
    ASSERT_GT(engine_pid(), 0);
    EXPECT_EQ(engine_arguments(), expected);
}

TEST_F(Settings, ResetDefaultsStoresTheDefaultsAndShowsThem) {
    choose("Настройки…");
    id window = window_titled("Настройки KUZO Cleaner");
    ASSERT_NE(window, nullptr);
    // Moves one setting off its default first; without that, the true read after the reset would
    // prove nothing.
    send(send(content_view(window), api::view_with_tag, 1), api::control_perform_click, nullptr);
    ASSERT_EQ(saved()["macos"]["trash"], false);
    send(button_titled(content_view(window), "По умолчанию"), api::control_perform_click, nullptr);
    EXPECT_EQ(saved()["macos"]["trash"], true);
    // Looked up again, because the reset may have put a new window in place of the one held so
    // far.
    window = window_titled("Настройки KUZO Cleaner");
    ASSERT_NE(window, nullptr) << "the window is shown again";
    EXPECT_EQ(send(send(content_view(window), api::view_with_tag, 1), api::button_state), appkit::control_state::on);
}

// A day field takes a whole number in its range only; what it holds is stored when the window
// closes too, not only on Return.
TEST_F(Settings, ADayFieldRefusesNonsenseAndIsStoredOnClose) {
    choose("Настройки…");
    id window = window_titled("Настройки KUZO Cleaner");
    ASSERT_NE(window, nullptr);
    const id logs = send(content_view(window), api::view_with_tag, appkit::NSInteger{1002});
    ASSERT_NE(logs, nullptr);
    // Empty and non-numeric text, then numbers below and above the range. After each one both the
    // file and the field must be back at 2, so a refused entry does not linger on the screen
    // either.
    for (const char* typed : {"", "abc", "-3", "0", "4000"}) {
        appkit::Control(logs).set_string_value(typed);
        // What Return does: the field sends its action.
        send(logs, api::control_perform_click, nullptr);
        EXPECT_EQ(saved()["macos"]["logs_min_age_days"], 2) << typed;
        EXPECT_EQ(appkit::Control(logs).string_value(), "2") << typed;
    }
    EXPECT_EQ(send(send(logs, api::control_cell), api::cell_sends_action_on_end_editing), appkit::yes)
        << "Tab and a click elsewhere store it";

    // Setting the text sends no action, so 8 can reach the file only through the closing of the
    // window.
    appkit::Control(logs).set_string_value("8");
    send(button_titled(content_view(window), "Закрыть"), api::control_perform_click, nullptr);
    EXPECT_EQ(window_titled("Настройки KUZO Cleaner"), nullptr);
    EXPECT_EQ(saved()["macos"]["logs_min_age_days"], 8);

    // The title bar's close button: performClose: asks the window's delegate.
    choose("Настройки…");
    window = window_titled("Настройки KUZO Cleaner");
    ASSERT_NE(window, nullptr);
    const id hold = send(content_view(window), api::view_with_tag, appkit::NSInteger{1006});
    ASSERT_NE(hold, nullptr);
    // Again typed without an action, this time to be stored by the close that goes through the
    // window itself and not through the button inside it.
    appkit::Control(hold).set_string_value("12");
    send(window, api::window_perform_close, nullptr);
    EXPECT_EQ(window_titled("Настройки KUZO Cleaner"), nullptr);
    EXPECT_EQ(saved()["behavior"]["hold_for_undo_days"], 12);
}

}  // namespace
}  // namespace kuzo::ui_test
