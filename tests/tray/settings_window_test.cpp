// The settings window through the stand-in: what it shows, and that every
// control edits exactly its own field of settings.json.

#include "tray/ui/settings_window.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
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
using standin::ViewInfo;
using standin::ViewKind;
using ::kuzo::test::run_unprivileged;

constexpr NSInteger check_box_tags[] = {1,  2,  3,  4,  5,  10, 11, 12, 13, 14, 15, 20, 21, 22, 23, 24,
                                        25, 26, 27, 28, 29, 30, 31, 40, 41, 42, 43, 44, 45, 46, 47, 50,
                                        51, 52, 53, 54, 60, 61, 62, 63, 64, 70, 71, 72, 80, 90, 91, 92};
constexpr NSInteger day_count_tags[] = {1001, 1002, 1003, 1004, 1005};

// Every field of a Settings value as "section.key=value", in declaration order.
std::vector<std::string> flatten(const Settings& s) {
    std::vector<std::string> out;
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
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) out.push_back(b[i]);
    }
    return out;
}

class SettingsWindow : public TrayTest {
protected:
    void SetUp() override {
        TrayTest::SetUp();
        start_app();
    }

    fs::path folder() const { return home() / "Library/Application Support/Kuzo-Cleaner"; }
    fs::path file() const { return folder() / "settings.json"; }

    void open() { choose("Настройки…"); }
    id window() const { return controller().settings_window.raw(); }

    // The scroll view's document view as it is now.
    ViewInfo document() const {
        const auto info = standin::window_info(window());
        const auto scrolls = standin::find_views(info.content, ViewKind::scroll_view);
        if (scrolls.size() != 1 || scrolls[0]->subviews.size() != 1) {
            ADD_FAILURE() << "no single scroll view with a document";
            return {};
        }
        return scrolls[0]->subviews[0];
    }

    id control(NSInteger tag, ViewKind kind) const {
        const ViewInfo doc = document();
        const ViewInfo* found = standin::find_view_with_tag(doc, tag, kind);
        return found == nullptr ? nullptr : found->view;
    }
    id check_box(NSInteger tag) const { return control(tag, ViewKind::button); }
    id day_field(NSInteger tag) const { return control(tag, ViewKind::text_field); }

    id button_titled(std::string_view title) const {
        const auto info = standin::window_info(window());
        const ViewInfo* found = standin::find_view_with_text(info.content, title);
        return found == nullptr ? nullptr : found->view;
    }

    Settings stored() const {
        const auto parsed = config::settings::from_text(kuzo::test::read_text(file()));
        if (!parsed) ADD_FAILURE() << parsed.error().message();
        return parsed.value_or(Settings{});
    }

    void store(const Settings& s) { ASSERT_TRUE(config::save(s).has_value()); }
};

TEST_F(SettingsWindow, FirstOpeningWritesTheDefaultsAndShowsThem) {
    ASSERT_FALSE(fs::exists(file()));
    open();
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(kuzo::test::read_text(file()), config::settings::to_text(Settings{}));

    const auto info = standin::window_info(window());
    EXPECT_EQ(info.title, "Настройки KUZO Cleaner");
    EXPECT_EQ(info.style_mask, 32775u);
    EXPECT_EQ(info.frame.size, (appkit::NSSize{720, 760}));
    EXPECT_FALSE(info.released_when_closed);
    EXPECT_FALSE(info.opaque);
    EXPECT_TRUE(info.titlebar_appears_transparent);
    EXPECT_TRUE(info.movable_by_window_background);
    EXPECT_EQ(info.background, (Rgba{0.01, 0.04, 0.064, 0.985}));
    EXPECT_EQ(info.center_calls, 1);
    EXPECT_TRUE(info.visible);
    EXPECT_EQ(standin::application().activate_calls, 1);

    const auto scrolls = standin::find_views(info.content, ViewKind::scroll_view);
    ASSERT_EQ(scrolls.size(), 1u);
    EXPECT_EQ(scrolls[0]->frame, appkit::make_rect(0, 48, 720, 712));
    EXPECT_TRUE(scrolls[0]->has_vertical_scroller);
    EXPECT_TRUE(scrolls[0]->autohides_scrollers);
    const ViewInfo doc = document();
    EXPECT_EQ(doc.frame, appkit::make_rect(0, 0, 700, 1700));
    ASSERT_TRUE(doc.layer.has_value());
    EXPECT_EQ(doc.layer->background, (Rgba{0.01, 0.04, 0.064, 1.0}));

    // 48 editable check boxes, all checked, plus the locked one.
    std::vector<NSInteger> tags;
    int locked = 0;
    for (const ViewInfo* box : standin::find_views(doc, ViewKind::button)) {
        EXPECT_EQ(box->button_type, 3u) << box->text;
        EXPECT_EQ(box->state, appkit::control_state::on) << box->text;
        EXPECT_EQ(box->frame.size.height, 24) << box->text;
        if (box->enabled) {
            tags.push_back(box->tag);
            EXPECT_EQ(box->action, "toggleSetting:") << box->text;
            EXPECT_EQ(box->target, app_->controller.raw()) << box->text;
            EXPECT_EQ(box->content_tint, (Rgba{0.2, 0.82, 1.0, 1.0})) << box->text;
            EXPECT_EQ(box->attributed_title, box->text);
            EXPECT_EQ(box->attributed_title_color, (Rgba{0.9, 0.97, 1.0, 1.0})) << box->text;
            EXPECT_TRUE(box->wants_layer) << box->text;
        } else {
            ++locked;
        }
    }
    EXPECT_EQ(tags, std::vector<NSInteger>(std::begin(check_box_tags), std::end(check_box_tags)));
    EXPECT_EQ(locked, 1);

    std::vector<std::string> days;
    for (NSInteger tag : day_count_tags) {
        const auto field = standin::view_info(day_field(tag));
        days.push_back(field.text);
        EXPECT_EQ(field.action, "ageChanged:");
        EXPECT_EQ(field.target, app_->controller.raw());
        EXPECT_EQ(field.frame.size, (appkit::NSSize{55, 24}));
        EXPECT_TRUE(field.bezeled);
        EXPECT_TRUE(field.draws_background);
        EXPECT_EQ(field.text_color, (Rgba{1.0, 1.0, 1.0, 1.0}));
        EXPECT_EQ(field.background_color, (Rgba{0.025, 0.105, 0.145, 0.96}));
        ASSERT_TRUE(field.layer.has_value());
        EXPECT_EQ(field.layer->border_color, (Rgba{0.1, 0.72, 1.0, 0.6}));
        EXPECT_EQ(field.layer->border_width, 1.0);
        EXPECT_EQ(field.layer->corner_radius, 7.0);
    }
    EXPECT_EQ(days, (std::vector<std::string>{"2", "2", "7", "14", "90"}));
}

TEST_F(SettingsWindow, OpensAtTheTopOfItsDocument) {
    open();
    const auto scrolls = standin::find_views(standin::window_info(window()).content, ViewKind::scroll_view);
    ASSERT_EQ(scrolls.size(), 1u);
    ASSERT_TRUE(scrolls[0]->document_visible.has_value());
    const appkit::NSRect visible = *scrolls[0]->document_visible;
    EXPECT_EQ(visible, appkit::make_rect(0, 988, 700, 712));
    // The first section is on view, the last ones are not.
    const ViewInfo doc = document();
    const auto shown = [&](std::string_view text) {
        const ViewInfo* v = standin::find_view_with_text(doc, text);
        return v != nullptr && v->frame.origin.y >= visible.origin.y &&
               v->frame.origin.y + v->frame.size.height <= visible.origin.y + visible.size.height;
    };
    EXPECT_TRUE(shown("macOS"));
    EXPECT_TRUE(shown("Корзина"));
    EXPECT_FALSE(shown("Неиспользуемые images"));
}

TEST_F(SettingsWindow, RowsSitWhereTheyBelong) {
    open();
    const ViewInfo doc = document();
    const auto frame_of = [&](std::string_view text) {
        const ViewInfo* v = standin::find_view_with_text(doc, text);
        return v == nullptr ? appkit::NSRect{} : v->frame;
    };
    EXPECT_EQ(frame_of("macOS"), appkit::make_rect(24, 1650, 250, 26));
    EXPECT_EQ(frame_of("Корзина"), appkit::make_rect(30, 1618, 260, 24));
    EXPECT_EQ(frame_of("Arc"), appkit::make_rect(450, 1404, 190, 24));
    EXPECT_EQ(frame_of("CocoaPods"), appkit::make_rect(450, 1170, 185, 24));
    EXPECT_EQ(frame_of("Недоступные Simulator"), appkit::make_rect(30, 1258, 300, 24));
    EXPECT_EQ(frame_of("OpenAI cache"), appkit::make_rect(240, 1018, 190, 24));
    EXPECT_EQ(frame_of("Volumes — защищены всегда"), appkit::make_rect(30, 600, 360, 24));
    EXPECT_EQ(frame_of("Удалять все локальные резервные копии"), appkit::make_rect(30, 384, 430, 24));
    EXPECT_EQ(frame_of("Показывать освобождённое место"), appkit::make_rect(30, 276, 390, 24));
    EXPECT_EQ(frame_of("iCloud · Mail · Messages · Telegram · WhatsApp · Docker volumes"),
              appkit::make_rect(30, 142, 640, 22));

    // The gradle day count: label, field and unit on a line of their own under "Gradle".
    EXPECT_EQ(standin::view_info(day_field(1004)).frame, appkit::make_rect(292, 1142, 55, 24));
    const auto labels = standin::find_views(doc, ViewKind::text_field);
    const auto at = [&](appkit::NSRect frame) {
        return std::ranges::find_if(labels, [&](const ViewInfo* v) { return v->frame == frame; }) != labels.end();
    };
    EXPECT_TRUE(at(appkit::make_rect(240, 1144, 50, 20))) << "\"старше\" before the gradle field";
    EXPECT_TRUE(at(appkit::make_rect(354, 1144, 40, 20))) << "\"дней\" after the gradle field";

    // Headings are bold 16 white; body text is 12.5 in the soft blue.
    int headings = 0;
    for (const ViewInfo* label : labels) {
        if (!label->is_label) continue;
        EXPECT_FALSE(label->draws_background) << label->text;
        if (label->frame.size.height >= 24) {
            ++headings;
            EXPECT_EQ(label->font, (standin::FontInfo{16, true})) << label->text;
            EXPECT_EQ(label->text_color, (Rgba{1.0, 1.0, 1.0, 1.0})) << label->text;
        } else {
            EXPECT_EQ(label->font, (standin::FontInfo{12.5, false})) << label->text;
            EXPECT_EQ(label->text_color, (Rgba{0.72, 0.86, 0.94, 1.0})) << label->text;
        }
    }
    EXPECT_EQ(headings, 10);

    for (const auto& [title, action, x] :
         {std::tuple{"По умолчанию", "resetDefaults:", 18.0}, std::tuple{"Закрыть", "closeSettings:", 570.0}}) {
        const auto button = standin::view_info(button_titled(title));
        EXPECT_EQ(button.superview, standin::window_info(window()).content.view) << title;
        EXPECT_EQ(button.frame, appkit::make_rect(x, 8, 130, 34)) << title;
        EXPECT_EQ(button.action, action);
        EXPECT_EQ(button.bezel_style, 1u);
        EXPECT_EQ(button.content_tint, (Rgba{1.0, 1.0, 1.0, 1.0}));
        EXPECT_EQ(button.attributed_title_color, (Rgba{1.0, 1.0, 1.0, 1.0}));
        ASSERT_TRUE(button.layer.has_value());
        EXPECT_EQ(button.layer->background, (Rgba{0.035, 0.17, 0.23, 0.98}));
        EXPECT_EQ(button.layer->border_color, (Rgba{0.1, 0.76, 1.0, 0.58}));
        EXPECT_EQ(button.layer->border_width, 1.0);
        EXPECT_EQ(button.layer->corner_radius, 10.0);
    }
}

// Each tag of the table edits one field of its own; every field but
// volumes_protected has a control.
TEST(SettingsRows, EveryFieldButVolumesProtectedHasExactlyOneControl) {
    std::set<std::string> edited;
    int controls = 0;
    for (const ui::SettingsRow& row : ui::settings_rows()) {
        Settings s;
        if (row.kind == ui::SettingsRowKind::check_box) {
            ASSERT_EQ(ui::check_box_field(s, row.tag), &row.flag(s));
            *ui::check_box_field(s, row.tag) = false;
        } else if (row.kind == ui::SettingsRowKind::day_count) {
            ASSERT_EQ(ui::day_count_field(s, row.tag), &row.days(s));
            *ui::day_count_field(s, row.tag) = 12345;
        } else {
            continue;
        }
        ++controls;
        const auto changed = changes(Settings{}, s);
        ASSERT_EQ(changed.size(), 1u) << row.tag;
        EXPECT_TRUE(edited.insert(changed[0].substr(0, changed[0].find('='))).second) << changed[0];
    }
    EXPECT_EQ(controls, 53);
    std::set<std::string> all;
    for (const auto& field : flatten(Settings{})) all.insert(field.substr(0, field.find('=')));
    all.erase("docker.volumes_protected");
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
        if (standin::view_info(drawn.view).superview != doc) continue;
        // The room a view leaves its text lies after the box, or between equal insets.
        const double unused = drawn.frame.size.width - drawn.available_width;
        const double start = drawn.frame.origin.x + (drawn.is_check_box ? unused : unused / 2);
        extents.push_back({drawn.text, start, start + drawn.text_width, drawn.frame.origin.y,
                           drawn.frame.origin.y + drawn.frame.size.height});
    }
    EXPECT_EQ(extents.size(), 10u + 49u + 5u * 3u + 2u);
    std::vector<std::string> overlaps;
    for (std::size_t i = 0; i < extents.size(); ++i) {
        for (std::size_t j = i + 1; j < extents.size(); ++j) {
            const Extent& a = extents[i];
            const Extent& b = extents[j];
            if (a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top) {
                overlaps.push_back(fmt::format("\"{}\" and \"{}\"", a.text, b.text));
            }
        }
    }
    EXPECT_TRUE(overlaps.empty()) << fmt::format("{}", fmt::join(overlaps, ", "));
}

TEST_F(SettingsWindow, OpeningTwiceShowsTheSameWindowWithoutReloading) {
    open();
    const id first = window();
    Settings changed;
    changed.macos.trash = false;
    store(changed);

    open();
    EXPECT_EQ(window(), first);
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
    ASSERT_TRUE(standin::press_button(check_box(1)));
    EXPECT_EQ(stored(), Settings{});
}

TEST_F(SettingsWindow, EveryCheckBoxEditsItsOwnField) {
    open();
    Settings expected;
    for (NSInteger tag : check_box_tags) {
        const Settings before = stored();
        ASSERT_TRUE(standin::press_button(check_box(tag))) << tag;
        const auto changed = changes(before, stored());
        ASSERT_EQ(changed.size(), 1u) << tag;
        EXPECT_TRUE(changed[0].ends_with("=0")) << changed[0];
        *ui::check_box_field(expected, tag) = false;
    }
    EXPECT_EQ(stored(), expected);
    EXPECT_TRUE(stored().docker.volumes_protected);
}

TEST_F(SettingsWindow, DayFieldsStoreWhatIntegerValueReads) {
    open();
    struct Case {
        NSInteger tag;
        const char* typed;
        const char* stored;
    };
    for (const Case& c :
         {Case{1002, "abc", "macos.logs_min_age_days=0"}, Case{1005, "-5", "podman.stale_machine_days=0"},
          Case{1003, " 30 дней", "development.xcode_source_packages_min_age_days=30"},
          Case{1001, "4.9", "macos.temporary_min_age_days=4"}}) {
        store(Settings{});
        ASSERT_TRUE(standin::enter_text(day_field(c.tag), c.typed));
        EXPECT_EQ(changes(Settings{}, stored()), std::vector<std::string>{c.stored}) << c.typed;
        EXPECT_EQ(standin::view_info(day_field(c.tag)).text, c.typed) << "the field is not rewritten";
    }
}

TEST_F(SettingsWindow, NilSendersAreIgnored) {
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
    const std::string before = kuzo::test::read_text(file());
    const id shown = window();
    ::chmod(home().c_str(), 0755);
    ::chmod(folder().c_str(), 0555);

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
    EXPECT_EQ(kuzo::test::read_text(file()), before);
}

TEST_F(SettingsWindow, UnloadableFileShowsDefaultsAndStoresNothing) {
    Settings s;
    s.macos.trash = false;
    std::string text = config::settings::to_text(s);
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
    ASSERT_TRUE(standin::enter_text(day_field(1001), "9"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected);
    EXPECT_EQ(kuzo::test::read_text(file()), text);

    // "По умолчанию" writes a whole file again; clicks are stored from then on.
    ASSERT_TRUE(standin::press_button(button_titled("По умолчанию")));
    ASSERT_TRUE(standin::press_button(check_box(2)));
    EXPECT_EQ(changes(Settings{}, stored()), std::vector<std::string>{"macos.application_caches=0"});
}

TEST_F(SettingsWindow, LockedRowIsAlwaysCheckedAndEditsNothing) {
    Settings s;
    s.docker.volumes_protected = false;
    store(s);
    open();
    const ViewInfo doc = document();
    const ViewInfo* row = standin::find_view_with_text(doc, "Volumes — защищены всегда");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->kind, ViewKind::button);
    EXPECT_EQ(row->state, appkit::control_state::on);
    EXPECT_FALSE(row->enabled);
    EXPECT_EQ(row->tag, 0);
    EXPECT_EQ(row->action, "");
    EXPECT_EQ(row->target, nullptr);
    EXPECT_EQ(row->content_tint, (Rgba{0.4, 0.86, 1.0, 1.0}));
    EXPECT_EQ(row->attributed_title_color, (Rgba{0.58, 0.8, 0.9, 1.0}));
    EXPECT_FALSE(standin::press_button(row->view));
    EXPECT_EQ(stored(), s);
}

TEST_F(SettingsWindow, CloseButtonDropsTheWindowAndReopeningRebuildsIt) {
    open();
    const id first = window();
    const auto keep = appkit::Retained<appkit::Object>::retain(appkit::Object(first));
    ASSERT_TRUE(standin::press_button(button_titled("Закрыть")));
    EXPECT_FALSE(controller().settings_window);
    EXPECT_TRUE(standin::window_info(first).closed);
    EXPECT_EQ(standin::window_info(first).order_out_calls, 0) << "close alone";

    Settings changed;
    changed.macos.trash = false;
    store(changed);
    open();
    EXPECT_NE(window(), first);
    EXPECT_EQ(standin::view_info(check_box(1)).state, appkit::control_state::off) << "built from the file";
}

TEST_F(SettingsWindow, TitleBarCloseKeepsTheSameWindow) {
    open();
    const id first = window();
    appkit::Window(first).close();
    EXPECT_FALSE(standin::window_info(first).visible);
    open();
    EXPECT_EQ(window(), first);
    EXPECT_TRUE(standin::window_info(first).visible);
}

}  // namespace
}  // namespace kuzo::tray::test
