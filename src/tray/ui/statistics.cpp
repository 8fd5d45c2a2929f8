/*
 * Turns one history snapshot into a finished window: make_statistics_window creates and styles the
 * window, then adds labels and bars at fixed coordinates, section by section. The helpers for
 * totals, runs and categories get the content view and only add subviews to it. Nothing is kept
 * between calls, so fresh figures need a new window. AppKit's default coordinates start at the
 * bottom left, which is why y shrinks from row to row.
 */
#include "tray/ui/statistics.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <ranges>

#include "common/saturating.hpp"
#include "tray/ui/theme.hpp"

namespace kuzo::tray::ui {

using appkit::make_rect;

namespace {

constexpr appkit::Rgba window_background{0.025, 0.065, 0.095, 0.96};
constexpr appkit::Rgba content_border{0.15, 0.72, 1.0, 0.32};
// The row caps belong to the fixed layout. Runs start at y 368 and step by 30, so the sixth sits
// at 218; a seventh at 188 would run into the category heading, which covers 176 to 196.
// Categories start at 145 and step by 28, so the fifth sits at 33 and a sixth would fall to 5.
constexpr std::size_t shown_runs = 6;
constexpr std::size_t shown_categories = 5;

constexpr LabelStyle caption_style{10.5, true, true};
constexpr LabelStyle total_style{23.0, true, false};
constexpr LabelStyle heading_style{12.0, true, false};

void add_totals(appkit::View content, const history::StatisticsSnapshot& s) {
    struct Column {
        double x, width;
        const char* caption;
        std::string value;
    };
    // The array size must match the number of entries: with fewer entries the remaining columns
    // would have a null caption, which cannot become a string_view.
    const std::array<Column, 5> columns{{
        {28, 185, "ВСЕГО ОЧИЩЕНО", human_bytes(s.reclaimed_bytes)},
        {235, 145, "ЗАПУСКОВ", std::to_string(s.runs)},
        {402, 145, "ФАЙЛОВ", std::to_string(s.files_deleted)},
        {569, 145, "КАТАЛОГОВ", std::to_string(s.dirs_deleted)},
        {736, 110, "ОШИБОК", std::to_string(s.errors)},
    }};
    for (const auto& c : columns) {
        statistics_label(content, c.caption, make_rect(c.x, 571, c.width, 18), caption_style);
        statistics_label(content, c.value, make_rect(c.x, 536, c.width, 34), total_style);
    }
}

// Six rows at most, with bars scaled over every run of the list.
void add_recent_runs(appkit::View content, const history::StatisticsSnapshot& s) {
    // The largest run sets the scale even when it is not among the rows drawn. If a seventh run
    // freed 100 bytes and the best shown one 50, that one's bar is half full.
    std::uint64_t scale = 0;
    for (const auto& run : s.recent_runs) scale = std::max(scale, run.reclaimed_bytes);
    // For an empty list the loop below draws nothing, so the 1.0 reaches no bar. If all runs freed
    // zero bytes the maximum is 0, and statistics_progress raises it to 1.
    const double maximum = s.recent_runs.empty() ? 1.0 : static_cast<double>(scale);
    double y = 368.0;
    for (const auto& run : s.recent_runs | std::views::take(shown_runs)) {
        statistics_label(content, human_bytes(run.reclaimed_bytes) + " · " + (run.errors == 0 ? "OK" : "с замечаниями"),
                         make_rect(28, y, 260, 18), {10.5, false, false});
        statistics_progress(content, 292, y + 2, 235, 12, static_cast<double>(run.reclaimed_bytes), maximum);
        // human_bytes takes an unsigned count, so a plain difference that went below zero, when
        // less space is free after the run than before, would show as an enormous gain.
        statistics_label(content, fmt::format("+{} свободно", human_bytes(sat_sub(run.free_after, run.free_before))),
                         make_rect(540, y, 175, 18), {10.0, false, true});
        statistics_label(content, std::to_string(run.started_at), make_rect(720, y, 125, 18), {9.5, false, true});
        y -= 30.0;
    }
}

// Five rows at most, with bars scaled over every category of the list.
void add_categories(appkit::View content, const history::StatisticsSnapshot& s) {
    std::uint64_t scale = 0;
    for (const auto& category : s.categories) scale = std::max(scale, category.bytes);
    const double maximum = s.categories.empty() ? 1.0 : static_cast<double>(scale);
    double y = 145.0;
    // Rows keep the snapshot's order; nothing is sorted here, so which five categories appear
    // depends on how the snapshot was filled.
    for (const auto& category : s.categories | std::views::take(shown_categories)) {
        statistics_label(content, category.category, make_rect(28, y, 190, 18), {10.5, false, false});
        statistics_progress(content, 218, y + 2, 370, 12, static_cast<double>(category.bytes), maximum);
        statistics_label(content, human_bytes(category.bytes), make_rect(602, y, 125, 18), {10.5, true, false});
        statistics_label(content, fmt::format("{} объектов", category.entries), make_rect(733, y, 115, 18),
                         {9.5, false, true});
        y -= 28.0;
    }
}

}  // namespace

// The unit is picked by comparing the exact integer with powers of 1024, and only then is the
// value divided. 1536 is not below 1024 but is below 2^20, so it becomes 1536 / 1024 = 1.5 КБ. The
// last unit has no upper limit: 2^50 bytes print as 1024.00 ТБ.
std::string human_bytes(std::uint64_t bytes) {
    constexpr double kib = 1024.0;
    const auto n = static_cast<double>(bytes);
    if (bytes < (1ULL << 10)) return fmt::format("{} Б", bytes);
    if (bytes < (1ULL << 20)) return fmt::format("{:.1f} КБ", n / kib);
    if (bytes < (1ULL << 30)) return fmt::format("{:.1f} МБ", n / (kib * kib));
    if (bytes < (1ULL << 40)) return fmt::format("{:.2f} ГБ", n / (kib * kib * kib));
    return fmt::format("{:.2f} ТБ", n / (kib * kib * kib * kib));
}

appkit::ProgressIndicator statistics_progress(appkit::View parent, double x, double y, double width, double height,
                                              double value, double maximum) {
    const auto bar = appkit::ProgressIndicator::make(make_rect(x, y, width, height));
    // A progress indicator starts out indeterminate, and in that mode it shows animation instead
    // of its value.
    bar->set_indeterminate(false);
    bar->set_min_value(0.0);
    // The floor of 1 avoids an empty range from 0 to 0: with a maximum of 0 and a value of 0 the
    // bar runs from 0 to 1 and stays empty.
    bar->set_max_value(std::max(maximum, 1.0));
    bar->set_double_value(value);
    parent.add_subview(*bar);
    // The local reference ends here; the parent retains its subviews, and that keeps the bar alive
    // for the caller.
    return *bar;
}

appkit::Retained<appkit::Window> make_statistics_window(const history::StatisticsSnapshot& s) {
    constexpr auto mask = appkit::style_mask::titled | appkit::style_mask::closable |
                          appkit::style_mask::miniaturizable | appkit::style_mask::full_size_content_view;
    auto window = appkit::Window::make(make_rect(0, 0, 940, 720), mask, appkit::backing_store::buffered, false);
    // By default a window made in code releases itself on close. The returned Retained reference
    // also releases it, so leaving the default on would release it once too often.
    window->set_released_when_closed(false);
    window->set_title("KUZO Cleaner · Статистика");
    window->center();
    // The background colour has an alpha of 0.96, and what lies behind can show through only if
    // the window is not declared opaque.
    window->set_opaque(false);
    window->set_titlebar_appears_transparent(true);
    window->set_movable_by_window_background(true);
    window->set_background_color(appkit::Color::calibrated(window_background));

    const appkit::View content = window->content_view();
    // This has to come before layer(): a view without a backing layer answers nil, and the styling
    // below would be dropped silently.
    content.set_wants_layer(true);
    const appkit::Layer layer = content.layer();
    layer.set_corner_radius(22.0);
    // Clips the subviews and the background to the rounded corners as well.
    layer.set_masks_to_bounds(true);
    layer.set_border_color(appkit::Color::calibrated(content_border));
    layer.set_border_width(1.0);

    statistics_label(content, "KUZO CLEANER", make_rect(28, 635, 350, 28), {22.0, true, false});
    // The 30 is part of the text and is not taken from statistics_days, so a change of the period
    // must be made in both places.
    statistics_label(content, "СТАТИСТИКА · 30 ДНЕЙ", make_rect(28, 610, 350, 18), caption_style);
    statistics_label(content, product_tagline, make_rect(525, 622, 320, 18), {10.0, false, true});
    add_totals(content, s);

    statistics_label(content, "СВОБОДНОЕ МЕСТО", make_rect(28, 495, 300, 20), heading_style);
    statistics_label(content, human_bytes(s.free_at_start) + "  →  " + human_bytes(s.free_now),
                     make_rect(28, 466, 420, 26), {17.0, true, false});
    statistics_label(content, fmt::format("Пропущено: {} · Ошибок: {}", s.skipped, s.errors),
                     make_rect(28, 443, 360, 18), {10.5, false, true});

    statistics_label(content, "ПОСЛЕДНИЕ ОЧИСТКИ", make_rect(28, 400, 300, 20), heading_style);
    add_recent_runs(content, s);
    statistics_label(content, "ПО КАТЕГОРИЯМ", make_rect(28, 176, 300, 20), heading_style);
    add_categories(content, s);
    statistics_label(content, "Данные хранятся локально · SQLite · KUZO Cleaner", make_rect(28, 18, 520, 18),
                     {9.5, false, true});
    return window;
}

}  // namespace kuzo::tray::ui
