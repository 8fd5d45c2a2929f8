// The settings window through the stand-in: what it shows, and that every
// control edits exactly its own field of settings.json.

#include "tray/ui/settings_window.hpp"
#include "tray/ui/widgets.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tray/config/config.hpp"
#include "tray_fixture.hpp"
#include "support/child_process.hpp"

namespace kuzo::tray::test {
namespace {

using appkit::NSInteger;
using appkit::Rgba;
using config::Settings;
using ::kuzo::test::run_unprivileged;
using standin::ViewInfo;
using standin::ViewKind;

// These 49 tags are all below 1000 and the day counts start at 1001, a split that
// ControlsTheEngineIgnoresAreDisabledWithANote uses to pick the kind of view. Tag 0 is left out on
// purpose: it belongs to the locked Docker volumes row, which has no field to edit.
constexpr NSInteger check_box_tags[] = {1,  2,  3,  4,  5,  10, 11, 12, 13, 14, 15, 20, 21, 22, 23, 24, 25,
                                        26, 27, 28, 29, 30, 31, 40, 41, 42, 43, 44, 45, 46, 47, 50, 51, 52,
                                        53, 54, 60, 61, 62, 63, 64, 70, 71, 72, 80, 81, 90, 91, 92};
// 1006 is the hold field. It accepts 0 to 365 and has its own caption and hint, so several tests
// treat it apart from the other day counts.
constexpr NSInteger day_count_tags[] = {1001, 1002, 1003, 1004, 1005, 1006};
// Temporary files, the AI/ML boxes but CoreML, Podman and "После очистки".
constexpr NSInteger inert_tags[] = {3, 1001, 40, 41, 42, 43, 45, 46, 47, 70, 71, 72, 1005, 92};

// Every field of a Settings value as "section.key=value", in declaration order.
std::vector<std::string> flatten(const Settings& s) {
    std::vector<std::string> out;
    // The outer visitor walks the sections and the inner one walks the fields of that section's
    // type. The decay is needed because `section` is a const reference and the static `fields` has
    // to be named on the plain type. std::to_string turns a bool into 0 or 1, so a cleared trash
    // box reads "macos.trash=0".
    Settings::fields(s, [&](const char* section_key, const auto& section) {
        std::decay_t<decltype(section)>::fields(section, [&](const char* key, const auto& value) {
            out.push_back(std::string(section_key) + "." + key + "=" + std::to_string(value));
        });
    });
    return out;
}

// The entries of `after` that differ from `before`.
std::vector<std::string> changes(const Settings& before, const Settings& after) {
    const auto a = flatten(before);
    const auto b = flatten(after);
    std::vector<std::string> out;
    // Comparing by index works because both lists come from the same visitor and so have the same
    // length and order. The entry of `after` is returned: trash going from true to false gives
    // {"macos.trash=0"}, and equal settings give an empty list.
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) out.push_back(b[i]);
    }
    return out;
}

// The app is running when a test body starts, but the settings window is not open and
// settings.json does not exist yet. A test can therefore store a file first and then open a window
// built from it. The lookups below take a new snapshot of the views on every call, so they reflect
// what earlier clicks did.
class SettingsWindow : public TrayTest {
protected:
    void SetUp() override {
        TrayTest::SetUp();
        start_app();
    }

    fs::path folder() const { return home() / "Library/Application Support/Kuzo-Cleaner"; }
    fs::path file() const { return folder() / "settings.json"; }

    void open() { choose("Настройки…"); }
    // Null while the controller holds no settings window. The pointer is not retained, so a test
    // that still needs the old window after a close or a reset takes its own reference first.
    id window() const { return controller().settings().window().raw(); }

    // The scroll view's document view as it is now.
    ViewInfo document() const {
        const auto info = standin::window_info(window());
        const auto scrolls = standin::find_views(info.content, ViewKind::scroll_view);
        // Anything but one scroll view with one document is recorded as a failure and yields an
        // empty ViewInfo, in which later lookups find nothing.
        if (scrolls.size() != 1 || scrolls[0]->subviews.size() != 1) {
            ADD_FAILURE() << "no single scroll view with a document";
            return {};
        }
        // Returned by value because the pointers in `scrolls` point into `info`, which ends with
        // this function. The result is a snapshot: after a click it has to be fetched again.
        return scrolls[0]->subviews[0];
    }

    id control(NSInteger tag, ViewKind kind) const {
        const ViewInfo doc = document();
        const ViewInfo* found = standin::find_view_with_tag(doc, tag, kind);
        // `found` points into the local `doc`, so the view's id is handed out and not the
        // ViewInfo. A tag that is missing, or that belongs to another kind of view, gives null.
        return found == nullptr ? nullptr : found->view;
    }
    id check_box(NSInteger tag) const { return control(tag, ViewKind::button); }
    id day_field(NSInteger tag) const { return control(tag, ViewKind::text_field); }

    id button_titled(std::string_view title) const {
        // The search starts at the window's content view, not at the scrolled document, so it also
        // reaches buttons that lie outside the scroll view.
        const auto info = standin::window_info(window());
        const ViewInfo* found = standin::find_view_with_text(info.content, title);
        return found == nullptr ? nullptr : found->view;
    }

    Settings stored() const {
        const auto parsed = config::settings::from_text(kuzo::test::read_text(file()));
        if (!parsed) ADD_FAILURE() << parsed.error().message();
        // After a parse error the defaults are returned so that the caller can go on; the failure
        // recorded above still fails the test.
        return parsed.value_or(Settings{});
    }

    // Writes the file without telling the app, so an open window goes on showing its old values.
    // The next edit starts from what is stored here, which lets tests reset the file between cases
    // without reopening the window. A failed ASSERT leaves this helper, not the calling test.
    void store(const Settings& s) { ASSERT_TRUE(config::save(s).has_value()); }
};

// The window as built from the defaults, against its view-tree dump in
// tests/tray/dumps/ (the text kuzo-ui-preview writes). After a deliberate change
// to the window, regenerate it: KUZO_UPDATE_DUMPS=1 tray_tests --gtest_filter='SettingsWindow.*'
TEST_F(SettingsWindow, FirstOpeningWritesTheDefaultsAndShowsThem) {
    // Checked before opening, so that the file compared below is known to have been written by the
    // opening itself.
    ASSERT_FALSE(fs::exists(file()));
    open();
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(kuzo::test::read_text(file()), config::settings::to_text(Settings{}));

    const fs::path dump = fs::path(KUZO_SOURCE_DIR) / "tests/tray/dumps/settings_window.txt";
    const std::string built = standin::window_tree_text(window());
    // Having the variable set is enough, whatever its value. The dump is written before it is read
    // back, so an update run compares the new text with itself.
    if (std::getenv("KUZO_UPDATE_DUMPS") != nullptr) kuzo::test::write_text(dump, built);
    EXPECT_EQ(built, kuzo::test::read_text(dump)) << "the window differs from its stored dump";

    const auto info = standin::window_info(window());
    EXPECT_TRUE(info.visible);
    EXPECT_EQ(standin::application().activate_calls, 1);
    // Every control sends its action to the controller.
    const ViewInfo doc = document();
    std::vector<const ViewInfo*> controls = standin::find_views(doc, ViewKind::button);
    // Day counts are looked up by tag because labels are text fields too, and searching by kind
    // alone would bring them in.
    for (NSInteger tag : day_count_tags)
        controls.push_back(standin::find_view_with_tag(doc, tag, ViewKind::text_field));
    for (std::string_view title : {"По умолчанию", "Закрыть"}) {
        controls.push_back(standin::find_view_with_text(info.content, title));
    }
    for (const ViewInfo* control : controls) {
        ASSERT_NE(control, nullptr);
        // Disabled controls are skipped because the locked row has no target at all.
        if (control->enabled) {
            EXPECT_EQ(control->target, app_->controller.raw()) << control->text;
        }
    }
}

TEST_F(SettingsWindow, OpensAtTheTopOfItsDocument) {
    open();
    const auto info = standin::window_info(window());  // the views found below point into it
    const auto scrolls = standin::find_views(info.content, ViewKind::scroll_view);
    ASSERT_EQ(scrolls.size(), 1u);
    ASSERT_TRUE(scrolls[0]->document_visible.has_value());
    const appkit::NSRect visible = *scrolls[0]->document_visible;
    // Y grows upwards, so the top of the document is its highest y: 988 + 712 = 1700. A window
    // left unscrolled would show 0 to 712, the bottom of the document.
    EXPECT_EQ(visible, appkit::make_rect(0, 988, 700, 712));
    // The first section is on view, the last ones are not.
    const ViewInfo doc = document();
    const auto shown = [&](std::string_view text) {
        const ViewInfo* v = standin::find_view_with_text(doc, text);
        // The view has to lie wholly inside the visible strip; one that is cut by an edge, or not
        // found, counts as not shown.
        return v != nullptr && v->frame.origin.y >= visible.origin.y &&
               v->frame.origin.y + v->frame.size.height <= visible.origin.y + visible.size.height;
    };
    EXPECT_TRUE(shown("macOS"));
    EXPECT_TRUE(shown("Корзина"));
    EXPECT_FALSE(shown("Неиспользуемые images"));
}

// Each tag of the table edits one field of its own; every field but
// volumes_protected has a control.
TEST(SettingsRows, EveryFieldButVolumesProtectedHasExactlyOneControl) {
    std::set<std::string> edited;
    int controls = 0;
    for (const ui::SettingsRow& row : ui::settings_rows()) {
        Settings s;
        if (row.kind == ui::SettingsRowKind::check_box) {
            // The addresses are compared, not the values: the lookup by tag and the row's own
            // accessor must reach the same member of `s`.
            ASSERT_EQ(ui::check_box_field(s, row.tag), &row.flag(s));
            *ui::check_box_field(s, row.tag) = false;
        } else if (row.kind == ui::SettingsRowKind::day_count) {
            // The value goes straight into the field, past the range check that typed text meets,
            // so it can be a number that no default equals and the change is sure to show.
            // Clearing a check box shows as a change because its default is true; a field that
            // defaulted to false would fail the size check below.
            ASSERT_EQ(ui::day_count_field(s, row.tag), &row.days(s));
            *ui::day_count_field(s, row.tag) = 12345;
        } else {
            continue;
        }
        ++controls;
        const auto changed = changes(Settings{}, s);
        ASSERT_EQ(changed.size(), 1u) << row.tag;
        // The key is the text before '=', so "macos.trash=0" becomes "macos.trash". insert reports
        // false when an earlier row already edited that key, which catches two controls sharing a
        // field.
        EXPECT_TRUE(edited.insert(changed[0].substr(0, changed[0].find('='))).second) << changed[0];
    }
    // 49 check boxes and 6 day counts. A row added to the table needs this number and the tag
    // lists at the top changed with it.
    EXPECT_EQ(controls, 55);
    std::set<std::string> all;
    for (const auto& field : flatten(Settings{})) all.insert(field.substr(0, field.find('=')));
    all.erase("docker.volumes_protected");
    // Equality works both ways: a new field in Settings without a control fails here, as does a
    // control for volumes_protected.
    EXPECT_EQ(edited, all);

    Settings s;
    EXPECT_EQ(ui::check_box_field(s, 1001), nullptr) << "a day-count tag is no check box";
    EXPECT_EQ(ui::day_count_field(s, 1), nullptr);
    EXPECT_EQ(ui::check_box_field(s, 0), nullptr) << "the locked row has no tag";
}

// Texts of neighbouring rows must not run into each other: each text's drawn
// extent (check box titles start after the box, field texts inside the bezel)
// may not cross another's on the same line.
TEST_F(SettingsWindow, NoTwoTextsOfTheDocumentOverlap) {
    open();
    const kuzo::test::TempDir out;
    // The whole document is rendered, not just the part scrolled into view, so rows further down
    // are measured too.
    const auto stats = standin::render_window_png(window(), out.path() / "settings.png", {.whole_documents = true});
    ASSERT_TRUE(stats.has_value()) << stats.error().report();
    EXPECT_EQ(stats->unknown_glyphs, 0);

    const id doc = document().view;
    struct Extent {
        std::string text;
        double left, right, bottom, top;
    };
    std::vector<Extent> extents;
    for (const auto& drawn : stats->texts) {
        // Frames are relative to the superview, so they can be compared only among views that
        // share one. Texts outside the document are left out.
        if (standin::view_info(drawn.view).superview != doc) continue;
        // The room a view leaves its text lies after the box, or between equal insets.
        const double unused = drawn.frame.size.width - drawn.available_width;
        // A check box 200 wide that leaves 180 for its title has 20 unused, all of it on the left,
        // so the title starts at x + 20. A field 60 wide that leaves 52 has 8 unused, half on
        // either side, so its text starts at x + 4.
        const double start = drawn.frame.origin.x + (drawn.is_check_box ? unused : unused / 2);
        // The right edge comes from the drawn text, not from the frame, so a title too long for
        // its own view still counts where it spills into a neighbour.
        extents.push_back({drawn.text, start, start + drawn.text_width, drawn.frame.origin.y,
                           drawn.frame.origin.y + drawn.frame.size.height});
    }
    // Headings, check boxes, day counts (three texts each), notes and asides.
    EXPECT_EQ(extents.size(), 10u + 50u + 6u * 3u + 3u + 6u);
    std::vector<std::string> overlaps;
    for (std::size_t i = 0; i < extents.size(); ++i) {
        for (std::size_t j = i + 1; j < extents.size(); ++j) {
            const Extent& a = extents[i];
            const Extent& b = extents[j];
            // Strict comparisons let texts touch: one from 10 to 50 and one from 50 to 90 do not
            // overlap, because 50 < 50 is false. Both axes must cross, so texts above one another
            // are fine.
            if (a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top) {
                overlaps.push_back(fmt::format("\"{}\" and \"{}\"", a.text, b.text));
            }
        }
    }
    EXPECT_TRUE(overlaps.empty()) << fmt::format("{}", fmt::join(overlaps, ", "));
}

// The words around a day count are as wide as the platform's font needs ("старше", not
// "старш"), and the field and the second word follow the first.
TEST_F(SettingsWindow, DayCountWordsAreSizedToTheirText) {
    open();
    const ViewInfo doc = document();
    int rows = 0;
    for (const ViewInfo& field : doc.subviews) {
        // The editable fields are recognised by their action. The count of six after the loop
        // guards against this filter matching nothing and the checks being skipped.
        if (field.action != "ageChanged:") continue;
        ++rows;
        const ViewInfo* before = nullptr;
        const ViewInfo* after = nullptr;
        for (const ViewInfo& view : doc.subviews) {
            // A word belongs to the field's line when it sits exactly 2 points above the field's
            // origin. A label moved off that line is not found, and the null checks below report
            // it.
            if (!view.is_label || view.frame.origin.y != field.frame.origin.y + 2) continue;
            // The hold field's row has a caption of its own in place of "старше".
            const bool caption =
                view.text == "старше" || (field.tag == 1006 && view.text == "Хранить удалённое для отмены");
            if (caption && view.frame.origin.x < field.frame.origin.x) before = &view;
            if (view.text == "дней" && view.frame.origin.x > field.frame.origin.x) after = &view;
        }
        ASSERT_NE(before, nullptr) << "tag " << field.tag;
        ASSERT_NE(after, nullptr) << "tag " << field.tag;
        for (const ViewInfo* word : {before, after}) {
            // A fresh label with the same text and font size is fitted as a measure. Fixed widths
            // would not do, because they depend on the font metrics of the platform the test runs
            // on.
            const appkit::TextField fitted = appkit::TextField::label(word->text);
            fitted.set_font(appkit::Font::system(word->font->size));
            fitted.size_to_fit();
            EXPECT_GE(word->frame.size.width, fitted.frame().size.width) << word->text << ", tag " << field.tag;
        }
        EXPECT_LE(before->frame.origin.x + before->frame.size.width, field.frame.origin.x) << "tag " << field.tag;
        EXPECT_LE(field.frame.origin.x + field.frame.size.width, after->frame.origin.x) << "tag " << field.tag;
    }
    EXPECT_EQ(rows, 6);
}

TEST_F(SettingsWindow, OpeningTwiceShowsTheSameWindowWithoutReloading) {
    open();
    const id first = window();
    Settings changed;
    changed.macos.trash = false;
    // The file now disagrees with the open window. If the second opening read it, the Trash box
    // checked at the end would be off.
    store(changed);

    open();
    EXPECT_EQ(window(), first);
    // Windows are counted by title because others, such as the launch window, can be alive at the
    // same time.
    EXPECT_EQ(std::ranges::count_if(standin::all_windows(),
                                    [](id w) { return standin::window_info(w).title == ui::settings_window_title; }),
              1);
    EXPECT_EQ(standin::window_info(first).make_key_calls, 2);
    EXPECT_EQ(standin::application().activate_calls, 2);
    EXPECT_EQ(standin::view_info(check_box(1)).state, appkit::control_state::on) << "not rebuilt from the file";
}

TEST_F(SettingsWindow, ClickingTrashChangesOnlyThatField) {
    open();
    ASSERT_TRUE(standin::press_button(check_box(1)));
    EXPECT_EQ(changes(Settings{}, stored()), std::vector<std::string>{"macos.trash=0"});
    // A second click has to bring back the whole default value, which shows that the first one
    // left nothing else behind in the file.
    ASSERT_TRUE(standin::press_button(check_box(1)));
    EXPECT_EQ(stored(), Settings{});
}

TEST_F(SettingsWindow, EveryCheckBoxThatActsEditsItsOwnField) {
    open();
    Settings expected;
    for (NSInteger tag : check_box_tags) {
        if (std::ranges::find(inert_tags, tag) != std::end(inert_tags)) continue;
        // Taken anew for every tag because the edits pile up in the file: each click is compared
        // with the state the previous one left, and must keep all earlier changes.
        const Settings before = stored();
        ASSERT_TRUE(standin::press_button(check_box(tag))) << tag;
        const auto changed = changes(before, stored());
        ASSERT_EQ(changed.size(), 1u) << tag;
        EXPECT_TRUE(changed[0].ends_with("=0")) << changed[0];
        *ui::check_box_field(expected, tag) = false;
    }
    // By now every acting box has been cleared once, 37 of the 49. Comparing whole values also
    // covers the fields that no click was meant to touch.
    EXPECT_EQ(stored(), expected);
    EXPECT_TRUE(stored().docker.volumes_protected);
}

// A control that names nothing the engine cleans cannot be changed, and a grey note
// beside it says so; what the file holds for it is shown as it is.
TEST_F(SettingsWindow, ControlsTheEngineIgnoresAreDisabledWithANote) {
    Settings s;
    // Both values differ from the defaults, so the checks on box 71 and field 1005 below can tell
    // a window showing the file from one showing defaults.
    s.podman.cache = false;
    s.podman.stale_machine_days = 12;
    store(s);
    open();
    const ViewInfo doc = document();
    for (NSInteger tag : inert_tags) {
        const bool day_count = tag >= 1000;
        const ViewInfo* control =
            standin::find_view_with_tag(doc, tag, day_count ? ViewKind::text_field : ViewKind::button);
        ASSERT_NE(control, nullptr) << tag;
        EXPECT_FALSE(control->enabled) << tag;
        // A button carries its title colour in the attributed title, while a text field has a text
        // colour of its own.
        const auto shown = day_count ? control->text_color : control->attributed_title_color;
        EXPECT_EQ(shown, ui::palette::text_muted) << tag;
        if (day_count) {
            EXPECT_FALSE(standin::enter_text(control->view, "3")) << tag;
        } else {
            EXPECT_FALSE(standin::press_button(control->view)) << tag;
        }
    }
    EXPECT_EQ(stored(), s) << "nothing changed";
    EXPECT_EQ(standin::view_info(check_box(71)).state, appkit::control_state::off);
    EXPECT_EQ(standin::view_info(day_field(1005)).text, "12");

    for (const auto& row : ui::settings_rows()) {
        const bool listed = std::ranges::find(inert_tags, row.tag) != std::end(inert_tags);
        if (row.kind == ui::SettingsRowKind::check_box || row.kind == ui::SettingsRowKind::day_count) {
            // Checked for the whole table in both directions: a row that stops acting must be
            // added to inert_tags, and one that starts acting must be removed from it.
            EXPECT_EQ(row.acts, !listed) << row.tag;
        }
    }
    for (std::string_view note : {"пока не очищается", "очищается только CoreML", "пока ни на что не влияет",
                                  "без галочки кэш браузера сохраняется"}) {
        const ViewInfo* found = standin::find_view_with_text(doc, note);
        ASSERT_NE(found, nullptr) << note;
        EXPECT_EQ(found->text_color, ui::palette::text_muted) << note;
    }
}

// The protected list names what the engine itself refuses to delete, and nothing else.
TEST_F(SettingsWindow, TheProtectedLinesNameWhatTheEngineProtects) {
    open();
    std::string lines;
    for (const auto& row : ui::settings_rows()) {
        // The line break keeps the end of one note and the start of the next from forming a name
        // that neither contains.
        if (row.kind == ui::SettingsRowKind::note) lines += std::string(row.text) + "\n";
    }
    for (std::string_view name : {"Desktop", "Documents", "Downloads", "Pictures", "Movies", "Music", "iCloud",
                                  "Keychains", "Mail", "Messages", "Docker volumes", "keep-list.txt"}) {
        EXPECT_NE(lines.find(name), std::string::npos) << name;
    }
    for (std::string_view name : {"GIT", "Telegram", "WhatsApp"}) {
        EXPECT_EQ(lines.find(name), std::string::npos) << name << " is protected by no rule";
    }
}

// Only a whole number in the field's range is stored: anything else would reach the engine
// as a minimum age of 0, which deletes files written a moment ago. A refused text gives way
// to the stored value and a hint names the range.
TEST_F(SettingsWindow, DayFieldsStoreOnlyWholeNumbersInTheirRange) {
    open();
    struct Case {
        NSInteger tag;
        const char* typed;
        const char* stored;  // nullptr: refused
        const char* shown;
    };
    const char* const age_hint = "Число дней: от 1 до 3650";
    const char* const hold_hint = "Число дней: от 0 до 365";
    // "4.9" is refused, not cut to 4, and the row of twenty nines is refused although it fits no
    // 64-bit integer. Blanks around a number are accepted, and "007" is stored as 7 and shown as
    // "7", so the field is rewritten after accepted text as well.
    for (const Case& c :
         {Case{1002, "", nullptr, "2"}, Case{1002, "abc", nullptr, "2"}, Case{1004, "-5", nullptr, "14"},
          Case{1002, "0", nullptr, "2"}, Case{1003, "3651", nullptr, "7"}, Case{1002, "4.9", nullptr, "2"},
          Case{1003, "30 дней", nullptr, "7"}, Case{1006, "366", nullptr, "0"}, Case{1006, "-1", nullptr, "0"},
          Case{1002, "99999999999999999999", nullptr, "2"},
          Case{1003, " 30 ", "development.xcode_source_packages_min_age_days=30", "30"},
          Case{1002, "3650", "macos.logs_min_age_days=3650", "3650"}, Case{1002, "1", "macos.logs_min_age_days=1", "1"},
          Case{1006, "365", "behavior.hold_for_undo_days=365", "365"},
          Case{1006, "007", "behavior.hold_for_undo_days=7", "7"}}) {
        SCOPED_TRACE(c.typed);
        // The window stays open across the cases while the file goes back to the defaults. A
        // refused text therefore has to give way to the default, such as 2 for tag 1002, and an
        // accepted one has to clear the hint left by a refusal before it.
        store(Settings{});
        ASSERT_TRUE(standin::enter_text(day_field(c.tag), c.typed));
        const auto expected = c.stored ? std::vector<std::string>{c.stored} : std::vector<std::string>{};
        EXPECT_EQ(changes(Settings{}, stored()), expected);
        EXPECT_EQ(standin::view_info(day_field(c.tag)).text, c.shown);
        const char* hint = c.stored ? "" : c.tag == 1006 ? hold_hint : age_hint;
        EXPECT_EQ(standin::view_info(controller().settings().hint().raw()).text, hint);
    }
    // 0 is "off" for the hold, so it is stored there.
    Settings holding;
    // The default is already 0, so storing 0 over it would show no change. Starting from 5 makes
    // the edit visible.
    holding.behavior.hold_for_undo_days = 5;
    store(holding);
    ASSERT_TRUE(standin::enter_text(day_field(1006), "0"));
    EXPECT_EQ(stored(), Settings{});
}

// A typed value is stored however editing ends, not only on Return.
TEST_F(SettingsWindow, ATypedDayCountIsStoredWhenEditingEndsAnyWay) {
    struct Case {
        const char* how;
        std::function<void()> end;
    };
    // The entries run after the text has been typed, one per case. The ASSERTs inside them leave
    // only the lambda, and the comparison after the call still runs.
    const Case cases[] = {
        {"Tab or a click elsewhere", [this] { EXPECT_TRUE(standin::end_editing(day_field(1002))); }},
        {"Закрыть", [this] { ASSERT_TRUE(standin::press_button(button_titled("Закрыть"))); }},
        {"the title bar", [this] { ASSERT_TRUE(standin::click_close_button(window())); }},
        {"Выход", [this] { controller().close_all_windows(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        store(Settings{});
        // Some of these endings leave the window in the controller's hands, and opening would then
        // show that one again. Dropping it first makes every case start from a window built from
        // the file just stored. With no window, as in the first case, this call does nothing
        // harmful.
        controller().settings().close();
        open();
        // type_text leaves the field in editing, so the check below sees the moment between typing
        // and the end of editing.
        ASSERT_TRUE(standin::type_text(day_field(1002), "8"));
        EXPECT_EQ(stored(), Settings{}) << "not before editing ends";
        c.end();
        EXPECT_EQ(changes(Settings{}, stored()), std::vector<std::string>{"macos.logs_min_age_days=8"});
    }
    // A refused text typed before a close stores nothing either.
    store(Settings{});
    controller().settings().close();
    open();
    ASSERT_TRUE(standin::type_text(day_field(1002), ""));
    ASSERT_TRUE(standin::press_button(button_titled("Закрыть")));
    EXPECT_EQ(stored(), Settings{});
}

// The two hold settings, each in its section: the box under the backups' and the day field
// with its own caption, lined up with the "старше" fields.
TEST_F(SettingsWindow, TheHoldSettingsShowWhatTheFileHolds) {
    Settings s;
    // Both values are set away from their defaults, 0 and true, so what the window shows can only
    // have come from the file.
    s.behavior.hold_for_undo_days = 5;
    s.mobile.hold_backups = false;
    store(s);
    open();
    const ViewInfo doc = document();
    const ViewInfo* box = standin::find_view_with_text(doc, "Хранить копии 7 дней перед удалением");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->tag, 81);
    EXPECT_EQ(box->state, appkit::control_state::off);
    EXPECT_TRUE(box->enabled);

    const ViewInfo* field = standin::find_view_with_tag(doc, 1006, ViewKind::text_field);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text, "5");
    EXPECT_TRUE(field->enabled);
    // The two fields have captions of different lengths, so equal x positions show that the fields
    // line up in a column and do not simply follow their captions.
    EXPECT_EQ(field->frame.origin.x, standin::find_view_with_tag(doc, 1002, ViewKind::text_field)->frame.origin.x);
    const ViewInfo* caption = standin::find_view_with_text(doc, "Хранить удалённое для отмены");
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->frame.origin.y, field->frame.origin.y + 2) << "on the field's line";
    EXPECT_LT(caption->frame.origin.x + caption->frame.size.width, field->frame.origin.x);
    EXPECT_NE(standin::find_view_with_text(doc, "0 — удалять сразу"), nullptr);

    ASSERT_TRUE(standin::press_button(box->view));
    // Compared with `s` and not with the defaults, so the 5 days already in the file must survive
    // the click on the box.
    EXPECT_EQ(changes(s, stored()), std::vector<std::string>{"mobile.hold_backups=1"});
}

TEST_F(SettingsWindow, NilSendersAreIgnored) {
    // The window has not been opened in this test, so the file is still absent and would appear if
    // either handler went on to load or save settings.
    controller().toggle_setting(nullptr);
    controller().age_changed(nullptr);
    EXPECT_FALSE(fs::exists(file())) << "nothing was loaded, so nothing was written";
}

TEST_F(SettingsWindow, ResetDefaultsRewritesTheFileAndRebuildsTheWindow) {
    open();
    ASSERT_TRUE(standin::press_button(check_box(1)));
    ASSERT_TRUE(standin::enter_text(day_field(1004), "3"));
    ASSERT_NE(stored(), Settings{});
    const id old = window();
    // The extra reference keeps the old window alive through the reset. Without it the new window
    // could be given the same address, and reading the old one's closed state would touch a freed
    // object.
    const auto keep = appkit::Retained<appkit::Object>::retain(appkit::Object(old));

    ASSERT_TRUE(standin::press_button(button_titled("По умолчанию")));
    EXPECT_EQ(kuzo::test::read_text(file()), config::settings::to_text(Settings{}));
    ASSERT_NE(window(), nullptr);
    EXPECT_NE(window(), old);
    EXPECT_TRUE(standin::window_info(old).closed);
    EXPECT_EQ(standin::window_info(window()).center_calls, 1);
    EXPECT_EQ(standin::view_info(check_box(1)).state, appkit::control_state::on);
    EXPECT_EQ(standin::view_info(day_field(1004)).text, "14");
}

TEST_F(SettingsWindow, ResetDefaultsThatCannotSaveKeepsTheWindow) {
    open();
    ASSERT_TRUE(standin::press_button(check_box(1)));
    // Taken after the click, so the text differs from the defaults and a reset that got through
    // would be noticed.
    const std::string before = kuzo::test::read_text(file());
    const id shown = window();
    ::chmod(home().c_str(), 0755);
    ::chmod(folder().c_str(), 0555);

    // Root ignores permission bits, so the save can only be made to fail in a process without
    // those rights. The folder is read-only and the home directory is opened enough to be reached.
    // The child answers with a string, empty for success, because a failed expectation inside it
    // would not be recorded in the parent.
    EXPECT_CHILD_OK(run_unprivileged([&]() -> std::string {
        ::testing::internal::CaptureStderr();
        const bool pressed = standin::press_button(button_titled("По умолчанию"));
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (!pressed) return "the button did not send its action";
        if (err != "settings save failed: Permission denied (os error 13)\n") return "stderr: " + err;
        if (window() != shown) return "the window was replaced";
        if (standin::window_info(shown).closed) return "the window was closed";
        if (standin::view_info(check_box(1)).state != appkit::control_state::off) return "Корзина was reset";
        return "";
    }));
    // The file is shared by both processes, so the parent can check it, while the window had to be
    // checked inside the child, where the button was pressed.
    EXPECT_EQ(kuzo::test::read_text(file()), before);
}

TEST_F(SettingsWindow, UnloadableFileShowsDefaultsAndStoresNothing) {
    Settings s;
    // Trash is off in the file, so a box shown as on can only come from the defaults.
    s.macos.trash = false;
    std::string text = config::settings::to_text(s);
    // Taking out one member with its leading comma leaves well-formed JSON that lacks a field. If
    // to_text ever lays the member out differently, find returns npos and replace throws, so the
    // test cannot go on with an intact file.
    text.replace(text.find(",\n    \"write_log\": true"), std::string(",\n    \"write_log\": true").size(), "");
    kuzo::test::make_dirs(folder());
    kuzo::test::write_text(file(), text);

    ::testing::internal::CaptureStderr();
    open();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "opening says nothing";
    EXPECT_EQ(standin::view_info(check_box(1)).state, appkit::control_state::on) << "the defaults are shown";

    const std::string expected = "settings load failed: Parse " + file().string() + "\n";
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(standin::press_button(check_box(2)));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected);
    EXPECT_EQ(standin::view_info(check_box(2)).state, appkit::control_state::off) << "the box keeps the click";

    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(standin::enter_text(day_field(1002), "9"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected);
    // Compared as text: neither failed edit may rewrite the file, not even with the defaults the
    // window shows.
    EXPECT_EQ(kuzo::test::read_text(file()), text);

    // "По умолчанию" writes a whole file again; clicks are stored from then on.
    ASSERT_TRUE(standin::press_button(button_titled("По умолчанию")));
    // The reset rebuilt the window, so box 2 is on again after the earlier click that could not be
    // stored. That is why this click stores 0.
    ASSERT_TRUE(standin::press_button(check_box(2)));
    EXPECT_EQ(changes(Settings{}, stored()), std::vector<std::string>{"macos.application_caches=0"});
}

TEST_F(SettingsWindow, LockedRowIsAlwaysCheckedAndEditsNothing) {
    Settings s;
    // The file says the opposite of what the row must show, so the checked state below cannot have
    // been read from it.
    s.docker.volumes_protected = false;
    store(s);
    open();
    const ViewInfo doc = document();
    const ViewInfo* row = standin::find_view_with_text(doc, "Тома — защищены всегда");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->kind, ViewKind::button);
    EXPECT_EQ(row->state, appkit::control_state::on);
    EXPECT_FALSE(row->enabled);
    EXPECT_EQ(row->tag, 0);
    EXPECT_EQ(row->action, "");
    // With no target, no action and tag 0, neither a click nor the lookup by tag can lead from
    // this row to a field.
    EXPECT_EQ(row->target, nullptr);
    EXPECT_EQ(row->content_tint, ui::palette::accent(0.7)) << "dimmer than a box that can be changed";
    EXPECT_EQ(row->attributed_title_color, ui::palette::text_muted);
    EXPECT_FALSE(standin::press_button(row->view));
    EXPECT_EQ(stored(), s);
}

TEST_F(SettingsWindow, CloseButtonDropsTheWindowAndReopeningRebuildsIt) {
    open();
    const id first = window();
    // Keeps the closed window readable and its address taken, so the window built later is sure to
    // have a different one.
    const auto keep = appkit::Retained<appkit::Object>::retain(appkit::Object(first));
    ASSERT_TRUE(standin::press_button(button_titled("Закрыть")));
    EXPECT_FALSE(controller().settings().window());
    EXPECT_TRUE(standin::window_info(first).closed);
    EXPECT_EQ(standin::window_info(first).order_out_calls, 0) << "close alone";

    Settings changed;
    changed.macos.trash = false;
    // Stored while no window is held, so the next opening has to build one and read this value,
    // unlike an opening while the window is still there.
    store(changed);
    open();
    EXPECT_NE(window(), first);
    EXPECT_EQ(standin::view_info(check_box(1)).state, appkit::control_state::off) << "built from the file";
}

TEST_F(SettingsWindow, TitleBarCloseKeepsTheSameWindow) {
    open();
    const id first = window();
    // Closing the window itself bypasses the controller, which keeps its reference. The object has
    // to survive its own close, because the next opening shows it again and does not build
    // another.
    appkit::Window(first).close();
    EXPECT_FALSE(standin::window_info(first).visible);
    open();
    EXPECT_EQ(window(), first);
    EXPECT_TRUE(standin::window_info(first).visible);
}

}  // namespace
}  // namespace kuzo::tray::test
