/*
 * Holds the settings window's layout as one compile-time table, with the lookups that tie a
 * control back to the setting it edits. Small builders make the rows, giving the editable ones a
 * function that returns a reference into whatever `Settings` it is handed. The window walks the
 * table to create its controls; later a control's tag comes back here, finds its row again and
 * yields the field to change. Typed day counts are parsed and range-checked against the same row
 * before the window stores them. The table is constant, so the only data changed is the caller's
 * `Settings`.
 */
#include "tray/ui/settings_rows.hpp"

#include <fmt/core.h>

#include <array>

#include "tray/ui/category_names.hpp"

namespace kuzo::tray::ui {
namespace {

using appkit::CGFloat;
using appkit::NSInteger;
using config::settings::Days;
using config::settings::Settings;
namespace cs = config::settings;

// The field `section`.`member` of a Settings value.
template <auto section, auto member>
constexpr auto at = +[](Settings& s) -> auto& { return s.*section.*member; };

// The width of 250 from x 24 ends at 274, which leaves room for the asides that start at 290 on
// the same line.
constexpr SettingsRow heading(std::string_view text, CGFloat y) {
    return {.kind = SettingsRowKind::heading, .text = text, .x = 24, .y = y, .width = 250};
}

// `flag` must return a `bool&`, so naming a member of another type in the table fails to compile.
// The window uses it to read the initial tick, and `check_box_field` to reach the field on a
// click.
constexpr SettingsRow check(std::string_view text, NSInteger tag, bool& (*flag)(Settings&), CGFloat x, CGFloat y,
                            CGFloat width) {
    return {.kind = SettingsRowKind::check_box, .text = text, .tag = tag, .flag = flag, .x = x, .y = y, .width = width};
}

// With no caption and no width given, the window draws "старше" and measures it to place the
// field. The range stays at the row defaults, 1 to 3650, so 0 is refused here.
constexpr SettingsRow days(NSInteger tag, Days& (*field)(Settings&), CGFloat x, CGFloat y) {
    return {.kind = SettingsRowKind::day_count, .tag = tag, .days = field, .x = x, .y = y};
}

// A day count with a caption of its own, `width` wide, and the longest hold the engine takes.
constexpr SettingsRow hold_days(std::string_view caption, NSInteger tag, Days& (*field)(Settings&), CGFloat x,
                                CGFloat y, CGFloat width) {
    // The window puts the field at x + width - 50 plus the measured "старше". For the one row
    // built this way that is 30 + 350 - 50 = 330, the x of the plain day rows, so changing the
    // width moves the field out of line. A minimum of 0 makes "0" a valid entry.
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

// Has no tag and no `flag`, and its kind differs from `check_box`, so `check_box_field` can't
// reach it.
constexpr SettingsRow locked(std::string_view text, CGFloat x, CGFloat y, CGFloat width) {
    return {.kind = SettingsRowKind::locked_check_box, .text = text, .x = x, .y = y, .width = width};
}

constexpr SettingsRow note(std::string_view text, CGFloat x, CGFloat y, CGFloat width) {
    return {.kind = SettingsRowKind::note, .text = text, .x = x, .y = y, .width = width};
}

// In the table an aside's y is 2 more than that of the row it sits beside, for example 1564 beside
// 1562, to line up the smaller text.
constexpr SettingsRow aside(std::string_view text, CGFloat x, CGFloat y, CGFloat width) {
    return {.kind = SettingsRowKind::aside, .text = text, .x = x, .y = y, .width = width};
}

// A control that is stored only: nothing in the engine cleans what it names.
constexpr SettingsRow inert(SettingsRow row) {
    // `row` is a copy that keeps its tag and field function, so the disabled control still shows
    // the stored value. The window also refuses to store a day count whose row has this off.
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

// Coordinates count up from the bottom of the window's 1700-point document, so y falls as the
// table goes down. An extra line in the middle means shifting the rows on one side of it, and the
// document height if they no longer fit. A tag must be unique within its kind, because lookups
// stop at the first match.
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

}  // namespace

// The kind is part of the key because headings, notes, asides and the locked box all share the
// default tag 0. Asking for a check box with tag 0 therefore finds nothing.
const SettingsRow* settings_row(SettingsRowKind kind, NSInteger tag) {
    for (const SettingsRow& row : rows) {
        if (row.kind == kind && row.tag == tag) return &row;
    }
    return nullptr;
}

// The array has static storage, so the span and pointers to its rows stay valid for the whole run.
std::span<const SettingsRow> settings_rows() { return rows; }

// The pointer leads into `settings` itself, so it must not outlive that object, and a write
// through it lasts only once the caller saves.
bool* check_box_field(Settings& settings, NSInteger tag) {
    const SettingsRow* row = settings_row(SettingsRowKind::check_box, tag);
    // `flag` needs no null check: the table's `check_box` rows all come from `check`, which sets
    // it.
    return row == nullptr ? nullptr : &row->flag(settings);
}

Days* day_count_field(Settings& settings, NSInteger tag) {
    const SettingsRow* row = settings_row(SettingsRowKind::day_count, tag);
    return row == nullptr ? nullptr : &row->days(settings);
}

// Trims the ends, then accepts digits only: " 30 " gives 30, while "1 0", "-5" and "1.5" give
// nothing.
std::optional<Days> day_count_value(const SettingsRow& row, std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    // Nine digits make at most 999999999, which fits a 32-bit integer, so the loop below can't
    // overflow one. The limit counts leading zeros too: "007" is read as 7, but ten characters are
    // refused whatever their value.
    if (text.empty() || text.size() > 9) return std::nullopt;
    Days value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // "365" builds up as 3, 36, 365.
        value = value * 10 + static_cast<Days>(c - '0');
    }
    // The bounds come from the row, so "0" is refused for an age field and accepted for the hold
    // time.
    if (value < row.min_days || value > row.max_days) return std::nullopt;
    return value;
}

// Reads the same bounds that `day_count_value` checks, so the hint can't disagree with the refusal
// it explains.
std::string day_count_hint(const SettingsRow& row) {
    return fmt::format("Число дней: от {} до {}", row.min_days, row.max_days);
}

}  // namespace kuzo::tray::ui
