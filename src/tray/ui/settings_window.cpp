/*
 * Describes the settings form as one constant table and derives both directions from it: build_row
 * turns each row into controls filled from a Settings value, and check_box_field and
 * day_count_field lead from a control's tag back to the field it edits. The tag is the only link
 * between a control and its field. make_settings_window loads the values, builds all rows into a
 * tall scrolling document and puts two fixed buttons beneath it. The controls report changes to
 * the target; nothing in this code saves them.
 */
#include "tray/ui/settings_window.hpp"

#include <array>
#include <string>

#include "appkit/objects.hpp"
#include "tray/config/config.hpp"
#include "tray/actions.hpp"

namespace kuzo::tray::ui {
namespace {

using appkit::CGFloat;
using appkit::NSInteger;
using appkit::Rgba;
using config::settings::Days;
using config::settings::Settings;
namespace cs = config::settings;

// ---- rows ------------------------------------------------------------------

// The field `section`.`member` of a Settings value.
template <auto section, auto member>
constexpr auto at = +[](Settings& s) -> auto& {
    // Both member pointers are template arguments, so the lambda captures nothing and the unary
    // plus can turn it into a plain function pointer, which a constexpr row can store. Returning a
    // reference lets one accessor serve for reading a value and for editing it.
    return s.*section.*member;
};

// Headings share one left edge, 6 points outside the controls at 30, and carry neither a tag nor
// an accessor.
constexpr SettingsRow heading(std::string_view text, CGFloat y) {
    return {.kind = SettingsRowKind::heading, .text = text, .x = 24, .y = y, .width = 250};
}

// The tag must be unique among check boxes, because the lookup stops at the first match. The
// accessor is called both when the box is drawn and when a click is traced to its field.
constexpr SettingsRow check(std::string_view text, NSInteger tag, bool& (*flag)(Settings&), CGFloat x, CGFloat y,
                            CGFloat width) {
    return {.kind = SettingsRowKind::check_box, .text = text, .tag = tag, .flag = flag, .x = x, .y = y, .width = width};
}

// Has no text of its own: make_age_field supplies the words around the number. It is a separate
// row from the check box beside it, and the two are aligned only by having the same y.
constexpr SettingsRow days(NSInteger tag, Days& (*field)(Settings&), CGFloat x, CGFloat y) {
    return {.kind = SettingsRowKind::day_count, .tag = tag, .days = field, .x = x, .y = y};
}

// Takes no tag or accessor, since the box is tied to no field and sends no action.
constexpr SettingsRow locked(std::string_view text, CGFloat x, CGFloat y, CGFloat width) {
    return {.kind = SettingsRowKind::locked_check_box, .text = text, .x = x, .y = y, .width = width};
}

// Drawn like a heading but with a smaller height, which is what selects the body style in
// make_label.
constexpr SettingsRow note(std::string_view text, CGFloat x, CGFloat y, CGFloat width) {
    return {.kind = SettingsRowKind::note, .text = text, .x = x, .y = y, .width = width};
}

using S = Settings;
using MacOs = cs::MacOsSettings;
using Browsers = cs::BrowserSettings;
using Dev = cs::DevelopmentSettings;
using Ai = cs::AiSettings;
using Brew = cs::HomebrewSettings;
using Docker = cs::DockerSettings;
using Podman = cs::PodmanSettings;
using Mobile = cs::MobileSettings;
using Behavior = cs::BehaviorSettings;

// y counts upwards from the bottom of the document, so the first section has the largest values
// and rows go down by subtracting. Positions are written out by hand: a row put in the middle
// means moving the ones below it. Check boxes use tags from 1 to 92 and day counts from 1001 to
// 1005. Each accessor names the section and then the member, and a member of the wrong section
// does not compile.
constexpr auto rows = std::to_array<SettingsRow>({
    heading("macOS", 1650),
    check("Корзина", 1, at<&S::macos, &MacOs::trash>, 30, 1618, 260),
    check("Кэши приложений", 2, at<&S::macos, &MacOs::application_caches>, 30, 1590, 260),
    check("Временные файлы", 3, at<&S::macos, &MacOs::temporary_files>, 30, 1562, 260),
    days(1001, at<&S::macos, &MacOs::temporary_min_age_days>, 330, 1562),
    check("Логи", 4, at<&S::macos, &MacOs::logs>, 30, 1534, 260),
    days(1002, at<&S::macos, &MacOs::logs_min_age_days>, 330, 1534),
    check("Crash Reports", 5, at<&S::macos, &MacOs::crash_reports>, 30, 1506, 260),

    // Three columns 210 apart, rows 28 apart.
    heading("Браузеры", 1464),
    check("Chrome", 10, at<&S::browsers, &Browsers::chrome>, 30, 1432, 190),
    check("Opera", 11, at<&S::browsers, &Browsers::opera>, 240, 1432, 190),
    check("Firefox", 12, at<&S::browsers, &Browsers::firefox>, 450, 1432, 190),
    check("Chromium", 13, at<&S::browsers, &Browsers::chromium>, 30, 1404, 190),
    check("Brave", 14, at<&S::browsers, &Browsers::brave>, 240, 1404, 190),
    check("Arc", 15, at<&S::browsers, &Browsers::arc>, 450, 1404, 190),

    heading("Разработка", 1346),
    check("Xcode DerivedData", 20, at<&S::development, &Dev::xcode_derived_data>, 30, 1314, 280),
    check("Xcode SourcePackages", 21, at<&S::development, &Dev::xcode_source_packages>, 30, 1286, 280),
    days(1003, at<&S::development, &Dev::xcode_source_packages_min_age_days>, 330, 1286),
    check("Недоступные Simulator", 22, at<&S::development, &Dev::unavailable_simulators>, 30, 1258, 300),
    check("Cargo", 23, at<&S::development, &Dev::cargo>, 30, 1226, 185),
    check("npm", 24, at<&S::development, &Dev::npm>, 240, 1226, 185),
    check("npx", 25, at<&S::development, &Dev::npx>, 450, 1226, 185),
    check("pnpm", 26, at<&S::development, &Dev::pnpm>, 30, 1198, 185),
    check("Yarn", 27, at<&S::development, &Dev::yarn>, 240, 1198, 185),
    check("pip", 28, at<&S::development, &Dev::pip>, 450, 1198, 185),
    check("uv", 29, at<&S::development, &Dev::uv>, 30, 1170, 185),
    check("Gradle", 30, at<&S::development, &Dev::gradle>, 240, 1170, 185),
    check("CocoaPods", 31, at<&S::development, &Dev::cocoapods>, 450, 1170, 185),
    // Under "Gradle" on a line of its own: beside CocoaPods, at the end of the
    // last grid line, "старше" would be drawn over that check box's title.
    days(1004, at<&S::development, &Dev::gradle_min_age_days>, 240, 1142),

    heading("AI / ML", 1106),
    check("HuggingFace", 40, at<&S::ai_ml, &Ai::huggingface>, 30, 1074, 190),
    check("Torch", 41, at<&S::ai_ml, &Ai::torch>, 240, 1074, 190),
    check("Whisper", 42, at<&S::ai_ml, &Ai::whisper>, 450, 1074, 190),
    check("CLIP", 43, at<&S::ai_ml, &Ai::clip>, 30, 1046, 190),
    check("CoreML", 44, at<&S::ai_ml, &Ai::coreml>, 240, 1046, 190),
    check("Codex runtimes", 45, at<&S::ai_ml, &Ai::codex_runtimes>, 450, 1046, 190),
    check("Selenium", 46, at<&S::ai_ml, &Ai::selenium>, 30, 1018, 190),
    check("OpenAI cache", 47, at<&S::ai_ml, &Ai::openai_python>, 240, 1018, 190),

    heading("Homebrew", 962),
    check("Включить Homebrew", 50, at<&S::homebrew, &Brew::enabled>, 30, 930, 360),
    check("Неиспользуемые зависимости", 51, at<&S::homebrew, &Brew::autoremove>, 30, 902, 360),
    check("Старые версии", 52, at<&S::homebrew, &Brew::old_versions>, 30, 874, 360),
    check("Cache / Downloads", 53, at<&S::homebrew, &Brew::cache>, 30, 846, 360),
    check("Временные сборки", 54, at<&S::homebrew, &Brew::temporary_builds>, 30, 818, 360),

    heading("Docker", 772),
    check("Включить Docker", 60, at<&S::docker, &Docker::enabled>, 30, 740, 360),
    check("Build cache", 61, at<&S::docker, &Docker::build_cache>, 30, 712, 360),
    check("Неиспользуемые images", 62, at<&S::docker, &Docker::unused_images>, 30, 684, 360),
    check("Остановленные containers", 63, at<&S::docker, &Docker::stopped_containers>, 30, 656, 360),
    check("Неиспользуемые networks", 64, at<&S::docker, &Docker::unused_networks>, 30, 628, 360),
    // Shows the promise, not `volumes_protected`: no control edits that field.
    locked("Volumes — защищены всегда", 30, 600, 360),

    heading("Podman", 552),
    check("Включить Podman", 70, at<&S::podman, &Podman::enabled>, 30, 520, 300),
    check("Cache", 71, at<&S::podman, &Podman::cache>, 30, 492, 300),
    check("Неиспользуемые VM", 72, at<&S::podman, &Podman::stale_machines>, 30, 464, 300),
    days(1005, at<&S::podman, &Podman::stale_machine_days>, 330, 464),

    heading("iPhone / iPad", 416),
    check("Удалять все локальные резервные копии", 80, at<&S::mobile, &Mobile::delete_all_local_backups>, 30, 384, 430),

    heading("После очистки", 336),
    check("Повторно проверить диск", 90, at<&S::behavior, &Behavior::rescan_after_cleanup>, 30, 304, 350),
    check("Показывать освобождённое место", 91, at<&S::behavior, &Behavior::show_reclaimed_space>, 30, 276, 390),
    check("Вести журнал", 92, at<&S::behavior, &Behavior::write_log>, 30, 248, 350),

    heading("Всегда защищено", 196),
    note("Downloads · Documents · GIT · Desktop · Pictures · Movies · Music", 30, 166, 640),
    note("iCloud · Mail · Messages · Telegram · WhatsApp · Docker volumes", 30, 142, 640),
});

// The kind is compared as well as the tag, so a caller gets only a row whose matching accessor is
// filled in. A check box lookup with 1001 finds nothing, though a day count has that tag. The
// pointer refers to the constant table and never expires.
const SettingsRow* row_with_tag(SettingsRowKind kind, NSInteger tag) {
    for (const SettingsRow& row : rows) {
        if (row.kind == kind && row.tag == tag) return &row;
    }
    return nullptr;
}

// ---- look ------------------------------------------------------------------

constexpr Rgba window_background{0.01, 0.04, 0.064, 0.985};
// The same colour as the window but fully opaque, so only the area outside the document lets the
// desktop through.
constexpr Rgba document_background{0.01, 0.04, 0.064, 1.0};
constexpr Rgba white{1.0, 1.0, 1.0, 1.0};
constexpr Rgba body_text{0.72, 0.86, 0.94, 1.0};
constexpr Rgba check_tint{0.2, 0.82, 1.0, 1.0};
constexpr Rgba check_title{0.9, 0.97, 1.0, 1.0};
constexpr Rgba locked_tint{0.4, 0.86, 1.0, 1.0};
constexpr Rgba locked_title{0.58, 0.8, 0.9, 1.0};
constexpr Rgba field_background{0.025, 0.105, 0.145, 0.96};
constexpr Rgba field_border{0.1, 0.72, 1.0, 0.6};
constexpr Rgba button_background{0.035, 0.17, 0.23, 0.98};
constexpr Rgba button_border{0.1, 0.76, 1.0, 0.58};

// The dividing line between the two label styles: headings are built 26 high and fall above it,
// notes at 22 and the captions of day counts at 20 fall below. Raising note_height to 24 would
// turn the notes into bold headings.
constexpr CGFloat heading_min_height = 24;
constexpr CGFloat check_box_height = 24;
constexpr CGFloat note_height = 22;
constexpr CGFloat action_button_height = 34;

appkit::Color color(Rgba rgba) { return appkit::Color::calibrated(rgba); }

// ---- widget builders ---------------------------------------------------------
// Each adds its control to `parent` and drops its own reference, so the
// parent keeps the control alive.

void make_label(appkit::View parent, std::string_view text, CGFloat x, CGFloat y, CGFloat width, CGFloat height) {
    const appkit::TextField label = appkit::TextField::label(text);
    label.set_frame(appkit::make_rect(x, y, width, height));
    label.set_draws_background(false);
    if (height >= heading_min_height) {
        label.set_font(appkit::Font::bold_system(16));
        label.set_text_color(color(white));
    } else {
        label.set_font(appkit::Font::system(12.5));
        label.set_text_color(color(body_text));
    }
    parent.add_subview(label);
}

// The target must outlive the control, which does not retain it. The tag travels with the control,
// so a single action can serve all the check boxes.
void make_checkbox(appkit::View parent, id target, std::string_view title, NSInteger tag, bool checked, CGFloat x,
                   CGFloat y, CGFloat width) {
    const auto box = appkit::Button::make(appkit::make_rect(x, y, width, check_box_height));
    box->set_button_type(appkit::button_type::check_box);
    box->set_title(title);
    box->set_tag(tag);
    box->set_action(selector(Action::toggle_setting));
    box->set_target(target);
    box->set_content_tint_color(color(check_tint));
    box->set_wants_layer(true);
    box->set_state(checked ? appkit::control_state::on : appkit::control_state::off);
    // The coloured title repeats the plain one and is set after it, so that it is the version that
    // remains. The tint above is a separate setting from the title's colour.
    box->set_attributed_title(*appkit::AttributedString::with_color(title, color(check_title)));
    parent.add_subview(*box);
}

// Always on and disabled, whatever the settings hold. It has no target, action or tag, so it could
// not report a click even if it were enabled.
void make_locked_checkbox(appkit::View parent, std::string_view title, CGFloat x, CGFloat y, CGFloat width) {
    const auto box = appkit::Button::make(appkit::make_rect(x, y, width, check_box_height));
    box->set_button_type(appkit::button_type::check_box);
    box->set_title(title);
    box->set_content_tint_color(color(locked_tint));
    box->set_state(appkit::control_state::on);
    box->set_enabled(false);
    box->set_attributed_title(*appkit::AttributedString::with_color(title, color(locked_title)));
    parent.add_subview(*box);
}

// Lays out a caption, a field and a unit from one x. At x 330 the caption takes 330 to 380, the
// field 382 to 437 and the unit 444 to 484. The captions are 20 high against the field's 24, and
// the offset of 2 centres them on it.
void make_age_field(appkit::View parent, id target, Days value, NSInteger tag, CGFloat x, CGFloat y) {
    make_label(parent, "старше", x, y + 2, 50, 20);

    const auto field = appkit::TextField::make(appkit::make_rect(x + 52, y, 55, 24));
    field->set_string_value(std::to_string(value));
    // Only the field is tagged; the two labels beside it are plain text and take no part in
    // lookups.
    field->set_tag(tag);
    field->set_action(selector(Action::age_changed));
    field->set_target(target);
    field->set_text_color(color(white));
    field->set_background_color(color(field_background));
    field->set_draws_background(true);
    field->set_bezeled(true);
    field->set_wants_layer(true);
    const appkit::Layer layer = field->layer();
    layer.set_border_color(color(field_border));
    layer.set_border_width(1.0);
    layer.set_corner_radius(7.0);
    parent.add_subview(*field);

    make_label(parent, "дней", x + 114, y + 2, 40, 20);
}

// The action is passed in, unlike for check boxes and day counts, because each button does
// something different and needs no tag to be told apart.
void make_action_button(appkit::View parent, id target, std::string_view title, const char* action, CGFloat x,
                        CGFloat y, CGFloat width) {
    const auto button = appkit::Button::make(appkit::make_rect(x, y, width, action_button_height));
    button->set_title(title);
    button->set_bezel_style(appkit::bezel_style::rounded);
    button->set_action(action);
    button->set_target(target);
    button->set_content_tint_color(color(white));
    button->set_wants_layer(true);
    const appkit::Layer layer = button->layer();
    layer.set_background_color(color(button_background));
    layer.set_border_color(color(button_border));
    layer.set_border_width(1.0);
    layer.set_corner_radius(10.0);
    button->set_attributed_title(*appkit::AttributedString::with_color(title, color(white)));
    parent.add_subview(*button);
}

// Only the accessor that the row's kind fills in is called. The settings are passed as a mutable
// reference because the accessors take one, but this function only reads through them.
void build_row(appkit::View document, id target, const SettingsRow& row, Settings& settings) {
    switch (row.kind) {
        case SettingsRowKind::heading:
            // The height of 26 is what makes this a heading; the note case below calls the same
            // builder with 22.
            make_label(document, row.text, row.x, row.y, row.width, 26);
            break;
        case SettingsRowKind::check_box:
            make_checkbox(document, target, row.text, row.tag, row.flag(settings), row.x, row.y, row.width);
            break;
        case SettingsRowKind::locked_check_box:
            make_locked_checkbox(document, row.text, row.x, row.y, row.width);
            break;
        case SettingsRowKind::day_count:
            make_age_field(document, target, row.days(settings), row.tag, row.x, row.y);
            break;
        case SettingsRowKind::note:
            make_label(document, row.text, row.x, row.y, row.width, note_height);
            break;
    }
}

}  // namespace

// The span covers the constant table, so it can be kept for as long as the program runs.
std::span<const SettingsRow> settings_rows() { return rows; }

// The result points into the settings passed in and is valid only while that object lives. Tag 2
// gives the address of macos.application_caches; an unknown tag, or one that belongs to a day
// count, gives null, which the caller has to check.
bool* check_box_field(Settings& settings, NSInteger tag) {
    const SettingsRow* row = row_with_tag(SettingsRowKind::check_box, tag);
    return row == nullptr ? nullptr : &row->flag(settings);
}

// Works like check_box_field for the numeric fields: 1003 leads to
// development.xcode_source_packages_min_age_days, while 21, the check box on the same line, gives
// null. The range of a typed number is not checked here.
Days* day_count_field(Settings& settings, NSInteger tag) {
    const SettingsRow* row = row_with_tag(SettingsRowKind::day_count, tag);
    return row == nullptr ? nullptr : &row->days(settings);
}

// The local settings provide starting values only. Each control copies its value while it is
// built, so the object may go away on return, and later changes to the stored settings do not
// reach an open window.
appkit::Retained<appkit::Window> make_settings_window(id target) {
    // A file that cannot be loaded is shown as the defaults, without a word;
    // the next click reports it.
    Settings settings = config::load().value_or(config::settings::default_settings());
    auto window =
        appkit::Window::make(appkit::make_rect(0, 0, 720, 760),
                             appkit::style_mask::titled | appkit::style_mask::closable |
                                 appkit::style_mask::miniaturizable | appkit::style_mask::full_size_content_view,
                             appkit::backing_store::buffered, false);
    // The title-bar close button leaves the window object alive for the Retained handle that is
    // returned.
    window->set_released_when_closed(false);
    window->set_title(settings_window_title);
    window->set_opaque(false);
    window->set_background_color(color(window_background));
    window->set_titlebar_appears_transparent(true);
    window->set_movable_by_window_background(true);
    window->center();
    const appkit::View content = window->content_view();

    // The scroll view fills the window from y 48 to 48 + 712 = 760. The strip of 48 below it is
    // kept for the buttons, which reach from 8 to 42.
    const auto scroll = appkit::ScrollView::make(appkit::make_rect(0, 48, 720, 712));
    scroll->set_has_vertical_scroller(true);
    scroll->set_autohides_scrollers(true);
    scroll->set_draws_background(false);

    // Has to exceed the top of the highest row, now 1650 + 26 = 1676. The opening scroll position
    // depends on it too: with 712 points visible it is 1700 - 712 = 988, which shows 988 to 1700.
    // A new section at the top needs a larger height here, while the existing rows keep their
    // positions.
    constexpr CGFloat document_height = 1700;
    // 20 points narrower than the scroll view, which leaves room at the right edge for the
    // scroller.
    const auto document = appkit::View::make(appkit::make_rect(0, 0, 700, document_height));
    document->set_wants_layer(true);
    document->layer().set_background_color(color(document_background));
    // Rows are independent of each other, so their order in the table affects neither position nor
    // lookup, only the order in which the views are added.
    for (const SettingsRow& row : rows) build_row(*document, target, row, settings);

    scroll->set_document_view(*document);
    content.add_subview(*scroll);
    // AppKit first shows the document's origin, which in an unflipped view is
    // its bottom (the Docker rows); the window opens on its first section.
    document->scroll_point(appkit::NSPoint{0, document_height - scroll->content_size().height});

    // Added to the window's content and not to the document, so both buttons stay in place while
    // the rows scroll.
    make_action_button(content, target, "По умолчанию", selector(Action::reset_defaults), 18, 8, 130);
    make_action_button(content, target, "Закрыть", selector(Action::close_settings), 570, 8, 130);
    return window;
}

}  // namespace kuzo::tray::ui
