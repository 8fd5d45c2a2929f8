#include "tray/ui/settings_window.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "appkit/objects.hpp"
#include "tray/config/config.hpp"
#include "tray/actions.hpp"
#include "tray/ui/category_names.hpp"
#include "tray/ui/widgets.hpp"

namespace kuzo::tray::ui {
namespace {

using appkit::CGFloat;
using appkit::NSInteger;
using config::settings::Days;
using config::settings::Settings;
using palette::color;
namespace cs = config::settings;

// ---- rows ------------------------------------------------------------------

// The field `section`.`member` of a Settings value.
template <auto section, auto member>
constexpr auto at = +[](Settings& s) -> auto& { return s.*section.*member; };

constexpr SettingsRow heading(std::string_view text, CGFloat y) {
    return {.kind = SettingsRowKind::heading, .text = text, .x = 24, .y = y, .width = 250};
}

constexpr SettingsRow check(std::string_view text, NSInteger tag, bool& (*flag)(Settings&), CGFloat x, CGFloat y,
                            CGFloat width) {
    return {.kind = SettingsRowKind::check_box, .text = text, .tag = tag, .flag = flag, .x = x, .y = y, .width = width};
}

constexpr SettingsRow days(NSInteger tag, Days& (*field)(Settings&), CGFloat x, CGFloat y) {
    return {.kind = SettingsRowKind::day_count, .tag = tag, .days = field, .x = x, .y = y};
}

// A day count with a caption of its own, `width` wide, and the longest hold the engine takes.
constexpr SettingsRow hold_days(std::string_view caption, NSInteger tag, Days& (*field)(Settings&), CGFloat x,
                                CGFloat y, CGFloat width) {
    return {.kind = SettingsRowKind::day_count,
            .text = caption,
            .tag = tag,
            .days = field,
            .x = x,
            .y = y,
            .width = width,
            .min_days = 0,
            .max_days = cs::longest_hold_days};
}

constexpr SettingsRow locked(std::string_view text, CGFloat x, CGFloat y, CGFloat width) {
    return {.kind = SettingsRowKind::locked_check_box, .text = text, .x = x, .y = y, .width = width};
}

constexpr SettingsRow note(std::string_view text, CGFloat x, CGFloat y, CGFloat width) {
    return {.kind = SettingsRowKind::note, .text = text, .x = x, .y = y, .width = width};
}

constexpr SettingsRow aside(std::string_view text, CGFloat x, CGFloat y, CGFloat width) {
    return {.kind = SettingsRowKind::aside, .text = text, .x = x, .y = y, .width = width};
}

// A control that is stored only: nothing in the engine cleans what it names.
constexpr SettingsRow inert(SettingsRow row) {
    row.acts = false;
    return row;
}

constexpr std::string_view not_cleaned = "пока не очищается";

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

constexpr auto rows = std::to_array<SettingsRow>({
    heading("macOS", 1650),
    check("Корзина", 1, at<&S::macos, &MacOs::trash>, 30, 1618, 260),
    check("Кэши приложений", 2, at<&S::macos, &MacOs::application_caches>, 30, 1590, 260),
    inert(check("Временные файлы", 3, at<&S::macos, &MacOs::temporary_files>, 30, 1562, 260)),
    inert(days(1001, at<&S::macos, &MacOs::temporary_min_age_days>, 330, 1562)),
    aside(not_cleaned, 492, 1564, 180),
    check("Логи", 4, at<&S::macos, &MacOs::logs>, 30, 1534, 260),
    days(1002, at<&S::macos, &MacOs::logs_min_age_days>, 330, 1534),
    check(shown_category("Crash reports"), 5, at<&S::macos, &MacOs::crash_reports>, 30, 1506, 260),

    // Three columns 210 apart, rows 28 apart.
    heading("Браузеры", 1464),
    aside("без галочки кэш браузера сохраняется", 290, 1466, 380),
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
    check(shown_category("Xcode simulators"), 22, at<&S::development, &Dev::unavailable_simulators>, 30, 1258, 300),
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
    aside("очищается только CoreML", 290, 1108, 380),
    inert(check("HuggingFace", 40, at<&S::ai_ml, &Ai::huggingface>, 30, 1074, 190)),
    inert(check("Torch", 41, at<&S::ai_ml, &Ai::torch>, 240, 1074, 190)),
    inert(check("Whisper", 42, at<&S::ai_ml, &Ai::whisper>, 450, 1074, 190)),
    inert(check("CLIP", 43, at<&S::ai_ml, &Ai::clip>, 30, 1046, 190)),
    check("CoreML", 44, at<&S::ai_ml, &Ai::coreml>, 240, 1046, 190),
    inert(check("Codex runtimes", 45, at<&S::ai_ml, &Ai::codex_runtimes>, 450, 1046, 190)),
    inert(check("Selenium", 46, at<&S::ai_ml, &Ai::selenium>, 30, 1018, 190)),
    inert(check("OpenAI cache", 47, at<&S::ai_ml, &Ai::openai_python>, 240, 1018, 190)),

    heading("Homebrew", 962),
    check("Включить Homebrew", 50, at<&S::homebrew, &Brew::enabled>, 30, 930, 360),
    check("Неиспользуемые зависимости", 51, at<&S::homebrew, &Brew::autoremove>, 30, 902, 360),
    check("Старые версии", 52, at<&S::homebrew, &Brew::old_versions>, 30, 874, 360),
    check("Кэш и загрузки", 53, at<&S::homebrew, &Brew::cache>, 30, 846, 360),
    check("Временные сборки", 54, at<&S::homebrew, &Brew::temporary_builds>, 30, 818, 360),

    heading("Docker", 772),
    check("Включить Docker", 60, at<&S::docker, &Docker::enabled>, 30, 740, 360),
    check("Кэш сборки", 61, at<&S::docker, &Docker::build_cache>, 30, 712, 360),
    check("Неиспользуемые образы", 62, at<&S::docker, &Docker::unused_images>, 30, 684, 360),
    check("Остановленные контейнеры", 63, at<&S::docker, &Docker::stopped_containers>, 30, 656, 360),
    check("Неиспользуемые сети", 64, at<&S::docker, &Docker::unused_networks>, 30, 628, 360),
    // Shows the promise, not `volumes_protected`: no control edits that field.
    locked("Тома — защищены всегда", 30, 600, 360),

    heading("Podman", 552),
    aside(not_cleaned, 290, 554, 380),
    inert(check("Включить Podman", 70, at<&S::podman, &Podman::enabled>, 30, 520, 300)),
    inert(check("Кэш", 71, at<&S::podman, &Podman::cache>, 30, 492, 300)),
    inert(check("Неиспользуемые VM", 72, at<&S::podman, &Podman::stale_machines>, 30, 464, 300)),
    inert(days(1005, at<&S::podman, &Podman::stale_machine_days>, 330, 464)),

    heading("iPhone / iPad", 416),
    check("Удалять все локальные резервные копии", 80, at<&S::mobile, &Mobile::delete_all_local_backups>, 30, 384, 430),
    check("Хранить копии 7 дней перед удалением", 81, at<&S::mobile, &Mobile::hold_backups>, 30, 356, 430),

    heading("После очистки", 308),
    check("Повторно проверить диск", 90, at<&S::behavior, &Behavior::rescan_after_cleanup>, 30, 276, 350),
    check("Показывать освобождённое место", 91, at<&S::behavior, &Behavior::show_reclaimed_space>, 30, 248, 390),
    inert(check("Вести журнал", 92, at<&S::behavior, &Behavior::write_log>, 30, 220, 200)),
    aside("пока ни на что не влияет", 290, 222, 380),
    // The field lines up with the "старше" fields above.
    hold_days("Хранить удалённое для отмены", 1006, at<&S::behavior, &Behavior::hold_for_undo_days>, 30, 192, 350),
    aside("0 — удалять сразу", 492, 194, 180),

    // What the engine never deletes, whatever is ticked.
    heading("Всегда защищено", 140),
    note("Desktop · Documents · Downloads · Pictures · Movies · Music", 30, 110, 640),
    note("iCloud Drive · CloudStorage · Keychains · Mail · Messages · Docker volumes", 30, 86, 640),
    note("и всё из вашего списка keep-list.txt", 30, 62, 640),
});

const SettingsRow* row_with_tag(SettingsRowKind kind, NSInteger tag) {
    for (const SettingsRow& row : rows) {
        if (row.kind == kind && row.tag == tag) return &row;
    }
    return nullptr;
}

// ---- look ------------------------------------------------------------------

constexpr CGFloat heading_min_height = 24;
constexpr CGFloat check_box_height = 24;
constexpr CGFloat note_height = 22;
constexpr CGFloat action_button_height = 34;

// ---- widget builders ---------------------------------------------------------
// Each adds its control to `parent` and drops its own reference, so the
// parent keeps the control alive.

appkit::TextField make_label(appkit::View parent, std::string_view text, CGFloat x, CGFloat y, CGFloat width,
                             CGFloat height) {
    const LabelStyle style =
        height >= heading_min_height ? LabelStyle{16, true} : LabelStyle{12.5, false, TextTone::body};
    const appkit::TextField made = label(parent, text, appkit::make_rect(x, y, width, height), style);
    made.set_draws_background(false);
    return made;
}

// As wide as the platform's font needs for the label's text, at its place and height; returns the width.
CGFloat fit_width(appkit::TextField made) {
    const appkit::NSRect frame = made.frame();
    made.size_to_fit();
    const CGFloat width = made.frame().size.width;
    made.set_frame(appkit::make_rect(frame.origin.x, frame.origin.y, width, frame.size.height));
    return width;
}

// The width the day rows' "старше" takes in the platform's font.
CGFloat age_word_width() {
    const appkit::TextField word = appkit::TextField::label("старше");
    word.set_font(appkit::Font::system(12.5));
    word.size_to_fit();
    return word.frame().size.width;
}

void make_checkbox(appkit::View parent, id target, const SettingsRow& row, bool checked) {
    const std::string_view title = row.text;
    const CGFloat x = row.x, y = row.y, width = row.width;
    const auto box = appkit::Button::make(appkit::make_rect(x, y, width, check_box_height));
    box->set_button_type(appkit::button_type::check_box);
    box->set_title(title);
    box->set_tag(row.tag);
    box->set_action(selector(Action::toggle_setting));
    box->set_target(target);
    box->set_content_tint_color(color(palette::accent(row.acts ? 1.0 : 0.7)));
    box->set_wants_layer(true);
    box->set_state(checked ? appkit::control_state::on : appkit::control_state::off);
    box->set_enabled(row.acts);
    box->set_attributed_title(
        *appkit::AttributedString::with_color(title, color(row.acts ? palette::text : palette::text_muted)));
    parent.add_subview(*box);
}

void make_locked_checkbox(appkit::View parent, std::string_view title, CGFloat x, CGFloat y, CGFloat width) {
    const auto box = appkit::Button::make(appkit::make_rect(x, y, width, check_box_height));
    box->set_button_type(appkit::button_type::check_box);
    box->set_title(title);
    box->set_content_tint_color(color(palette::accent(0.7)));
    box->set_state(appkit::control_state::on);
    box->set_enabled(false);
    box->set_attributed_title(*appkit::AttributedString::with_color(title, color(palette::text_muted)));
    parent.add_subview(*box);
}

appkit::Retained<appkit::TextField> make_age_field(appkit::View parent, id target, const SettingsRow& row, Days value) {
    const CGFloat x = row.x, y = row.y;
    // "старше" as wide as its text. A row's own caption keeps its width, which ends where a
    // 50-point "старше" of the rows above would, and its field lines up with theirs.
    const appkit::TextField caption =
        make_label(parent, row.text.empty() ? "старше" : row.text, x, y + 2, row.text.empty() ? 50 : row.width, 20);
    const CGFloat field_x = row.text.empty() ? x + fit_width(caption) + 2 : x + row.width - 50 + age_word_width() + 2;

    const auto field = appkit::TextField::make(appkit::make_rect(field_x, y, 55, 24));
    field->set_string_value(std::to_string(value));
    field->set_tag(row.tag);
    field->set_action(selector(Action::age_changed));
    field->set_target(target);
    // Tab, a click elsewhere: what was typed is stored then too.
    field->set_sends_action_on_end_editing(true);
    field->set_enabled(row.acts);
    field->set_editable(row.acts);
    field->set_text_color(color(row.acts ? palette::text : palette::text_muted));
    field->set_background_color(color(palette::field_background));
    field->set_draws_background(true);
    field->set_bezeled(true);
    field->set_wants_layer(true);
    const appkit::Layer layer = field->layer();
    layer.set_border_color(color(palette::accent(0.6)));
    layer.set_border_width(1.0);
    layer.set_corner_radius(7.0);
    parent.add_subview(*field);

    fit_width(make_label(parent, "дней", field_x + 62, y + 2, 40, 20));
    return field;
}

void build_row(appkit::View document, id target, const SettingsRow& row, Settings& settings,
               std::vector<appkit::Retained<appkit::TextField>>& day_fields) {
    switch (row.kind) {
        case SettingsRowKind::heading: make_label(document, row.text, row.x, row.y, row.width, 26); break;
        case SettingsRowKind::check_box: make_checkbox(document, target, row, row.flag(settings)); break;
        case SettingsRowKind::locked_check_box:
            make_locked_checkbox(document, row.text, row.x, row.y, row.width);
            break;
        case SettingsRowKind::day_count:
            day_fields.push_back(make_age_field(document, target, row, row.days(settings)));
            break;
        case SettingsRowKind::note: make_label(document, row.text, row.x, row.y, row.width, note_height); break;
        case SettingsRowKind::aside:
            label(document, row.text, appkit::make_rect(row.x, row.y, row.width, 20), {11.5, false, TextTone::muted})
                .set_draws_background(false);
            break;
    }
}

appkit::Retained<appkit::Window> make_settings_window(id target,
                                                      std::vector<appkit::Retained<appkit::TextField>>& day_fields,
                                                      appkit::Retained<appkit::TextField>& hint) {
    // A file that cannot be loaded is shown as the defaults, without a word;
    // the next click reports it.
    Settings settings = config::load().value_or(config::settings::default_settings());
    auto window =
        appkit::Window::make(appkit::make_rect(0, 0, 720, 760),
                             appkit::style_mask::titled | appkit::style_mask::closable |
                                 appkit::style_mask::miniaturizable | appkit::style_mask::full_size_content_view,
                             appkit::backing_store::buffered, false);
    window->set_released_when_closed(false);
    window->set_title(settings_window_title);
    window->set_opaque(false);
    window->set_background_color(color(palette::window_background));
    window->set_titlebar_appears_transparent(true);
    window->set_movable_by_window_background(true);
    window->center();
    const appkit::View content = window->content_view();

    const auto scroll = appkit::ScrollView::make(appkit::make_rect(0, 48, 720, 712));
    scroll->set_has_vertical_scroller(true);
    scroll->set_autohides_scrollers(true);
    scroll->set_draws_background(false);

    constexpr CGFloat document_height = 1700;
    const auto document = appkit::View::make(appkit::make_rect(0, 0, 700, document_height));
    document->set_wants_layer(true);
    document->layer().set_background_color(color(palette::document_background));
    for (const SettingsRow& row : rows) build_row(*document, target, row, settings, day_fields);

    scroll->set_document_view(*document);
    content.add_subview(*scroll);
    // AppKit first shows the document's origin, which in an unflipped view is
    // its bottom (the Docker rows); the window opens on its first section.
    document->scroll_point(appkit::NSPoint{0, document_height - scroll->content_size().height});

    button(content, target, appkit::make_rect(18, 8, 130, action_button_height), "По умолчанию",
           selector(Action::reset_defaults));
    button(content, target, appkit::make_rect(570, 8, 130, action_button_height), "Закрыть",
           selector(Action::close_settings));
    // Between the buttons: empty until a day field's text is refused.
    const appkit::TextField shown_hint =
        label(content, "", appkit::make_rect(160, 15, 400, 20), {11.5, false, TextTone::muted});
    shown_hint.set_draws_background(false);
    hint = appkit::Retained<appkit::TextField>::retain(shown_hint);
    // Its close button asks the controller first (windowShouldClose:).
    window->set_delegate(target);
    return window;
}

void report(const char* what, const Error& error) {
    fmt::print(stderr, "{}{}\n", what, error.message());
    std::fflush(stderr);
}

// Loads, lets `change` edit the settings, saves; failures are reported and
// nothing is stored after a failed load.
template <typename Change>
void update_settings(const std::function<void()>& changed, Change&& change) {
    auto settings = config::load();
    if (!settings) {
        report("settings load failed: ", settings.error());
        return;
    }
    change(*settings);
    if (auto saved = config::save(*settings); !saved) {
        report("settings save failed: ", saved.error());
        return;
    }
    if (changed) changed();
}

}  // namespace

std::span<const SettingsRow> settings_rows() { return rows; }

bool* check_box_field(Settings& settings, NSInteger tag) {
    const SettingsRow* row = row_with_tag(SettingsRowKind::check_box, tag);
    return row == nullptr ? nullptr : &row->flag(settings);
}

Days* day_count_field(Settings& settings, NSInteger tag) {
    const SettingsRow* row = row_with_tag(SettingsRowKind::day_count, tag);
    return row == nullptr ? nullptr : &row->days(settings);
}

std::optional<Days> day_count_value(const SettingsRow& row, std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    if (text.empty() || text.size() > 9) return std::nullopt;
    Days value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<Days>(c - '0');
    }
    if (value < row.min_days || value > row.max_days) return std::nullopt;
    return value;
}

std::string day_count_hint(const SettingsRow& row) {
    return fmt::format("Число дней: от {} до {}", row.min_days, row.max_days);
}

void SettingsWindow::open() {
    if (!window_) {
        day_fields_.clear();
        hint_ = {};
    }
    open_once(window_, [this] {
        std::vector<appkit::Retained<appkit::TextField>> fields;
        auto window = make_settings_window(target_, fields, hint_);
        for (auto& field : fields) {
            std::string shown = field->string_value();
            day_fields_.push_back({std::move(field), std::move(shown)});
        }
        return window;
    });
}

void SettingsWindow::will_close() {
    // Only what was typed and not yet stored: a file that cannot be read is not reported at
    // every close.
    for (const DayField& day : day_fields_) {
        if (day.field->string_value() != day.shown) store_day_field(*day.field);
    }
}

void SettingsWindow::close() {
    will_close();
    drop();
}

void SettingsWindow::drop() {
    close_only(window_);
    day_fields_.clear();
    hint_ = {};
}

void SettingsWindow::toggle(id check_box) {
    if (check_box == nullptr) return;
    const appkit::Button box(check_box);
    const NSInteger tag = box.tag();
    const bool on = box.state() == appkit::control_state::on;
    update_settings(changed_, [&](Settings& settings) {
        if (bool* field = check_box_field(settings, tag)) *field = on;
    });
}

void SettingsWindow::age_changed(id field) {
    if (field == nullptr) return;
    store_day_field(appkit::TextField(field));
}

void SettingsWindow::store_day_field(appkit::TextField field) {
    const SettingsRow* row = row_with_tag(SettingsRowKind::day_count, field.tag());
    if (row == nullptr || !row->acts) return;
    const std::string text = field.string_value();
    const auto value = day_count_value(*row, text);
    auto settings = config::load();
    if (!settings) {
        report("settings load failed: ", settings.error());
        return;
    }
    Days& stored = row->days(*settings);
    const auto show = [&](Days days) {
        const std::string text_now = std::to_string(days);
        if (text != text_now) field.set_string_value(text_now);
        for (DayField& day : day_fields_) {
            if (day.field->get() == field.get()) day.shown = text_now;
        }
    };
    if (!value) {
        // Nothing is stored: an empty field or a slip of the keyboard must not make the
        // next run delete what was written a moment ago.
        show(stored);
        if (hint_) hint_->set_string_value(day_count_hint(*row));
        return;
    }
    if (hint_) hint_->set_string_value("");
    show(*value);
    // Editing that ends without a change (a close, a Tab through) writes nothing.
    if (stored == *value) return;
    stored = *value;
    if (auto saved = config::save(*settings); !saved) {
        report("settings save failed: ", saved.error());
        return;
    }
    if (changed_) changed_();
}

void SettingsWindow::reset_defaults() {
    if (auto saved = config::save(config::settings::default_settings()); !saved) {
        report("settings save failed: ", saved.error());
        return;
    }
    // What the fields held before goes with the rest.
    drop();
    open();
    if (changed_) changed_();
}

}  // namespace kuzo::tray::ui
