/*
 * Lays out the last thirty days of cleaning history as a fixed 940 by 720 window and keeps that
 * window in a slot. Opening passes a builder to open_once: it loads a snapshot from the history,
 * then hands it to make_statistics_window, which places every label and bar. The section helpers
 * share no state; each receives the content view and the snapshot and draws at absolute positions.
 * Since y grows upward, rows start at the top of their section and step down by subtraction.
 */
#include "tray/ui/statistics_window.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <ranges>
#include <string>

#include "common/saturating.hpp"
#include "common/unit_text.hpp"
#include "history/history_db.hpp"
#include "tray/ui/category_names.hpp"
#include "tray/ui/texts.hpp"
#include "tray/ui/widgets.hpp"

namespace kuzo::tray::ui {

using appkit::make_rect;

namespace {

// Rows start at y 368 and step by 30, so the sixth sits at 218. A seventh, at 188, would run into
// the category heading that occupies 176 to 196.
constexpr std::size_t shown_runs = 6;
// With a step of 28 from y 145 the fifth row sits at 33; a sixth, at 5, would overlap the footer
// line at 10.
constexpr std::size_t shown_categories = 5;

constexpr LabelStyle caption_style{10.5, true, TextTone::muted};
constexpr LabelStyle total_style{23.0, true};
constexpr LabelStyle heading_style{12.0, true};

void add_totals(appkit::View content, const history::StatisticsSnapshot& s) {
    struct Column {
        double x, width;
        const char* caption;
        // Owned text, because the formatted values are temporaries that end with the initializer
        // below; a view here would dangle.
        std::string value;
    };
    // Each column begins 22 points after the previous one ends: 28 + 185 + 22 = 235, then 235 +
    // 145 + 22 = 402. Widening one means shifting all those to its right.
    const std::array<Column, 5> columns{{
        {28, 185, "ВСЕГО ОЧИЩЕНО", russian_bytes_text(s.deleted_bytes)},
        {235, 145, "ЗАПУСКОВ", std::to_string(s.runs)},
        {402, 145, "ФАЙЛОВ", count_text(s.files_removed)},
        {569, 145, "КАТАЛОГОВ", count_text(s.folders_removed)},
        {736, 110, "ОШИБОК", std::to_string(s.errors)},
    }};
    // Under what the runs removed, what free space they gained meanwhile, which other programs move too.
    const std::string note = free_space_note(s.deleted_bytes, {s.reclaimed_bytes, false}, russian_bytes_text);
    for (const auto& c : columns) {
        label(content, c.caption, make_rect(c.x, 571, c.width, 18), caption_style);
        label(content, c.value, make_rect(c.x, 536, c.width, 34), total_style);
        // The first column is recognised by its address, so the loop must bind by reference. With
        // a copy the addresses would never match and the note would not be drawn.
        if (&c == &columns.front() && !note.empty()) {
            label(content, note, make_rect(c.x, 518, c.width, 16), {9.5, false, TextTone::muted});
        }
    }
}

// The verdict of one run in the list.
const char* run_verdict(const history::RunRecord& run) {
    // Stopping outranks errors: a stopped run with three errors still reads as stopped.
    if (run.status == history::RunStatus::stopped) return "остановлено";
    return run.errors == 0 ? "OK" : "с замечаниями";
}

// The largest `bytes` of the whole list, which every bar is scaled over (1 for an empty list).
template <typename Rows, typename Bytes>
double bar_maximum(const Rows& rows, Bytes bytes) {
    // Has the exact type the `bytes` callables must return, since std::max deduces a single type
    // from both arguments.
    std::uint64_t scale = 0;
    for (const auto& row : rows) scale = std::max(scale, bytes(row));
    // A list whose rows are all zero yields 0.0 here; progress_bar raises that to 1, so the bars
    // stay empty with a valid range.
    return rows.empty() ? 1.0 : static_cast<double>(scale);
}

// Six rows at most, with bars scaled over every run of the list.
void add_recent_runs(appkit::View content, const history::StatisticsSnapshot& s) {
    // Taken before the list is cut to six, so a hidden run counts too: if the seventh removed 10
    // GB and the largest shown removed 5 GB, no visible bar passes the half.
    const double maximum = bar_maximum(s.recent_runs, [](const auto& run) { return run.deleted_bytes; });
    double y = 368.0;
    for (const auto& run : s.recent_runs | std::views::take(shown_runs)) {
        label(content, russian_bytes_text(run.deleted_bytes) + " · " + run_verdict(run), make_rect(28, y, 260, 18),
              {10.5});
        progress_bar(content, make_rect(292, y + 2, 235, 12), static_cast<double>(run.deleted_bytes), maximum);
        // Free space can fall during a run, when other programs write. The saturating subtraction
        // then gives zero, where a plain unsigned one would wrap to an enormous gain.
        label(content, fmt::format("+{} свободно", russian_bytes_text(sat_sub(run.free_after, run.free_before))),
              make_rect(540, y, 175, 18), {10.0, false, TextTone::muted});
        label(content, local_date_time_text(run.started_at), make_rect(720, y, 125, 18), {9.5, false, TextTone::muted});
        y -= 30.0;
    }
}

// Five rows at most, with bars scaled over every category of the list.
void add_categories(appkit::View content, const history::StatisticsSnapshot& s) {
    const double maximum = bar_maximum(s.categories, [](const auto& category) { return category.bytes; });
    double y = 145.0;
    for (const auto& category : s.categories | std::views::take(shown_categories)) {
        label(content, shown_category(category.category), make_rect(28, y, 190, 18), {10.5});
        progress_bar(content, make_rect(218, y + 2, 370, 12), static_cast<double>(category.bytes), maximum);
        label(content, russian_bytes_text(category.bytes), make_rect(602, y, 125, 18), {10.5, true});
        label(content, russian_count(category.entries, objects_forms), make_rect(733, y, 115, 18),
              {9.5, false, TextTone::muted});
        y -= 28.0;
    }
}

// Read-only: the window never waits for a writer (the engine may be paused mid-write)
// and never changes the history.
Result<history::StatisticsSnapshot> load_statistics() {
    // A failure to open leaves the function here with the error, so `db` is usable on the next
    // line.
    KUZO_TRY(db, history::HistoryDb::open_read_only_or_create());
    return db->statistics_snapshot(statistics_days);
}

// The error and its causes on one line.
std::string one_line(const Error& error) {
    // Joins outermost first: a message "a" with causes "b" and "c" becomes "a: b: c".
    std::string text = error.message();
    for (const auto& cause : error.causes()) text += ": " + cause;
    return text;
}

}  // namespace

appkit::Retained<appkit::Window> make_statistics_window(const history::StatisticsSnapshot& s) {
    // There is no resizable flag, which is what lets all the frames below be plain constants. The
    // content view also extends under the title bar, so the top labels must stay clear of the
    // window buttons.
    constexpr auto mask = appkit::style_mask::titled | appkit::style_mask::closable |
                          appkit::style_mask::miniaturizable | appkit::style_mask::full_size_content_view;
    auto window = appkit::Window::make(make_rect(0, 0, 940, 720), mask, appkit::backing_store::buffered, false);
    // AppKit would otherwise release the window on close, while the Retained handle still owns its
    // reference, and the later release would hit a dead object.
    window->set_released_when_closed(false);
    window->set_title("KUZO Cleaner · Статистика");
    window->center();
    // The background colour is slightly translucent and the content has rounded corners; both need
    // a window that is not treated as opaque.
    window->set_opaque(false);
    window->set_titlebar_appears_transparent(true);
    window->set_movable_by_window_background(true);
    window->set_background_color(palette::color(palette::window_background));

    const appkit::View content = window->content_view();
    frame_content(content, 22.0, 0.32);

    label(content, "KUZO CLEANER", make_rect(28, 635, 350, 28), {22.0, true});
    label(content, "СТАТИСТИКА · 30 ДНЕЙ", make_rect(28, 610, 350, 18), caption_style);
    label(content, product_tagline, make_rect(525, 622, 320, 18), {10.0, false, TextTone::muted});
    add_totals(content, s);

    // A little lower than the totals' own spacing would put it, for the line under the first total.
    label(content, "СВОБОДНОЕ МЕСТО", make_rect(28, 489, 300, 20), heading_style);
    label(content, russian_bytes_text(s.free_at_start) + "  →  " + russian_bytes_text(s.free_now),
          make_rect(28, 461, 420, 26), {17.0, true});
    label(content, fmt::format("Пропущено: {} · Ошибок: {}", s.skipped, s.errors), make_rect(28, 439, 360, 18),
          {10.5, false, TextTone::muted});

    label(content, "ПОСЛЕДНИЕ ОЧИСТКИ", make_rect(28, 400, 300, 20), heading_style);
    add_recent_runs(content, s);
    label(content, "ПО КАТЕГОРИЯМ", make_rect(28, 176, 300, 20), heading_style);
    add_categories(content, s);
    // Below the fifth category row, whose labels start at y 33.
    label(content, "Данные хранятся локально · SQLite · KUZO Cleaner", make_rect(28, 10, 520, 18),
          {9.5, false, TextTone::muted});
    return window;
}

void StatisticsWindow::open() {
    open_once(window_, []() -> WindowSlot {
        const auto snapshot = load_statistics();
        if (!snapshot) {
            fmt::print(stderr, "statistics load failed: {}\n", one_line(snapshot.error()));
            std::fflush(stderr);
            // An empty slot tells the caller that there is no window to show.
            return {};
        }
        return make_statistics_window(*snapshot);
    });
}

// Empties the slot as well, so the next open reads the history afresh, unlike after a title-bar
// close.
void StatisticsWindow::close() { close_only(window_); }

}  // namespace kuzo::tray::ui
