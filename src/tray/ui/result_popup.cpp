/*
 * Lays out a run's record as a borderless popup and keeps track of the one on screen.
 * ResultPopup::open() closes the previous popup, has the window built at a place worked out from
 * the status button, and then remembers the run's id and the two buttons for held items. Those let
 * the owner ask which run is shown and disable its buttons. The layout uses fixed coordinates with
 * y growing upwards, so a change in one row's height has to be checked against its neighbours.
 */
#include "tray/ui/result_popup.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "common/unit_text.hpp"
#include "tray/actions.hpp"
#include "tray/resources.hpp"
#include "tray/ui/category_names.hpp"
#include "tray/ui/texts.hpp"
#include "tray/ui/widgets.hpp"

namespace kuzo::tray::ui {

using appkit::make_rect;

namespace {

constexpr const char* artwork_file = "Kuzo-About.png";
// Three rows stand at y 204, 159 and 114. A fourth would be at 69 and overlap the held line, which
// covers 76 to 94.
constexpr std::size_t category_rows = 3;

void add_counters(appkit::View content, const history::RunRecord& r) {
    const std::array<std::pair<const char*, std::string>, 5> columns{{
        {"ФАЙЛЫ", count_text(r.files_removed)},
        {"КАТАЛОГИ", count_text(r.folders_removed)},
        {"ПРОПУЩЕНО", std::to_string(r.skipped)},
        {"ОШИБКИ", std::to_string(r.errors)},
        {"ВРЕМЯ", russian_duration_text(r.duration_ms)},
    }};
    // Five columns in steps of 102 start at 28, 130, 232, 334 and 436; the last ends at 528,
    // inside the right margin at 532.
    double x = 28.0;
    for (const auto& [caption, value] : columns) {
        label(content, caption, make_rect(x, 305, 92, 16), {8.5, true, TextTone::muted});
        label(content, value, make_rect(x, 279, 92, 23), {13.0, true});
        x += 102.0;
    }
}

// The first three categories with bytes, in the order the file lists them.
void add_categories(appkit::View content, const history::RunRecord& r, bool warn) {
    std::vector<const history::RunCategory*> kept;
    for (const auto& category : r.categories) {
        // Skipped before counting, so an empty category does not use up a row.
        if (category.bytes == 0) continue;
        kept.push_back(&category);
        if (kept.size() == category_rows) break;
    }
    if (kept.empty()) {
        label(content, "Нет очищенных категорий", make_rect(28, 204, 504, 20), {11.0, false, TextTone::muted});
        return;
    }
    // The longest bar belongs to the largest of the rows shown, whichever place it has. Every kept
    // row has bytes, so the division below never meets zero: 400 and 100 bytes give bars of 1.0
    // and 0.25.
    const std::uint64_t max = (*std::ranges::max_element(kept, {}, &history::RunCategory::bytes))->bytes;
    double y = 204.0;
    for (const auto* category : kept) {
        label(content, shown_category(category->category), make_rect(28, y, 305, 18), {10.5});
        label(content, bytes_text(category->bytes), make_rect(405, y, 127, 18), {10.5, true});
        level_bar(content, make_rect(28, y - 11, 504, 5), warn,
                  static_cast<double>(category->bytes) / static_cast<double>(max));
        y -= 45.0;
    }
}

// The title and the line under it: a run stopped part way says so before anything else.
std::pair<const char*, const char*> verdict_texts(const history::RunRecord& r, bool warn) {
    // Tested first because a stopped run also counts as `warn` and would otherwise get the general
    // remark.
    if (r.status == history::RunStatus::stopped) {
        return {"ОЧИСТКА ОСТАНОВЛЕНА", "Остановлена до завершения — удалённое сохранено в статистике"};
    }
    if (warn) return {"ЗАВЕРШЕНО С ЗАМЕЧАНИЯМИ", "Не всё удалось удалить — детали сохранены в статистике"};
    return {"ОЧИСТКА ЗАВЕРШЕНА", "Очистка завершена успешно"};
}

// Plain handles that retain nothing: the buttons belong to the popup's content. Both are empty
// when the run holds nothing.
struct HeldButtons {
    appkit::Button undo, purge;
};

// "Статистика…" and "Закрыть" at the ends of the bottom row; with held items, the line that
// says what can be put back above the row and its two buttons between them.
HeldButtons add_buttons(appkit::View content, const history::RunRecord& r, id target) {
    // This one text decides both the line and the layout: empty means two wide buttons, anything
    // else four narrower ones.
    const std::string held = held_line_text(r);
    if (held.empty()) {
        button(content, target, make_rect(28, 24, 170, 40), "Статистика…", selector(Action::open_statistics));
        button(content, target, make_rect(362, 24, 170, 40), "Закрыть", selector(Action::close_result_popup));
        return {};
    }
    label(content, held, make_rect(28, 76, 504, 18), {10.5, true});
    // Four in the row's 504 points, 12 apart; "Удалить сейчас" is the longest title.
    button(content, target, make_rect(28, 24, 110, 40), "Статистика…", selector(Action::open_statistics));
    const HeldButtons made{
        button(content, target, make_rect(150, 24, 110, 40), undo_button_title, selector(Action::undo_shown_run)),
        button(content, target, make_rect(272, 24, 138, 40), purge_button_title, selector(Action::purge_shown_run))};
    button(content, target, make_rect(422, 24, 110, 40), "Закрыть", selector(Action::close_result_popup));
    return made;
}

// Returns the window built but not yet shown, and hands the buttons back through `held`.
appkit::Retained<appkit::Window> make_popup(const history::RunRecord& r, id target, const AppLocation& app,
                                            appkit::NSPoint origin, HeldButtons& held) {
    const bool warn = result_warn(r);
    auto window = appkit::Window::make(make_rect(origin.x, origin.y, result_popup_width, result_popup_height),
                                       appkit::style_mask::borderless, appkit::backing_store::buffered, false);
    window->set_released_when_closed(false);
    window->set_opaque(false);
    window->set_has_shadow(true);
    window->set_alpha_value(0.99);
    // The window is clear and not opaque so that nothing is painted outside the content's rounded
    // corners.
    window->set_background_color(appkit::Color::clear());

    const appkit::View content = window->content_view();
    // AppKit gives a view its layer on request, so this has to come before layer() is read.
    content.set_wants_layer(true);
    const appkit::Layer layer = content.layer();
    layer.set_background_color(palette::color(palette::window_background));
    // Without layers (GNUstep) the window itself is dark, or the white texts would not show.
    if (!layer) window->set_background_color(palette::color(palette::window_background));
    layer.set_border_color(palette::color(palette::tone(warn, 0.58)));
    layer.set_border_width(1.0);
    layer.set_corner_radius(24.0);
    // Clips the subviews to the rounded shape too.
    layer.set_masks_to_bounds(true);

    // The image fills the corner right of the title, whose label ends at 28 + 390 = 418; without
    // the file that corner stays blank.
    if (const auto artwork = load_resource_image(app, artwork_file, false)) {
        const auto view = appkit::ImageView::make(make_rect(430, 505, 105, 105));
        view->set_image(*artwork);
        content.add_subview(*view);
    }

    const auto [title, subtitle] = verdict_texts(r, warn);
    label(content, "KUZO CLEANER", make_rect(28, 574, 360, 22), {11.0, true, TextTone::muted});
    label(content, title, make_rect(28, 532, 390, 34), {22.0, true});
    label(content, subtitle, make_rect(28, 503, 390, 22), {10.5, false, TextTone::muted});
    card(content, make_rect(28, 402, 156, 76), "БЫЛО", bytes_text(r.free_before), warn);
    card(content, make_rect(202, 402, 156, 76), "СТАЛО", bytes_text(r.free_after), warn);
    // What the run removed; the change in free space, which other programs move too, under it.
    card(content, make_rect(376, 402, 156, 76), "ОСВОБОЖДЕНО", bytes_text(r.deleted_bytes), warn);
    const std::string note = free_space_note(r.deleted_bytes, free_change(r.free_before, r.free_after), bytes_text);
    if (!note.empty()) label(content, note, make_rect(376, 384, 156, 16), {9.0, false, TextTone::muted});

    label(content, "ЭФФЕКТИВНОСТЬ", make_rect(28, 365, 220, 18), {9.5, true, TextTone::muted});
    label(content, bytes_text(r.deleted_bytes) + " / " + bytes_text(r.discovered_bytes), make_rect(335, 365, 197, 18),
          {9.5, true});
    // Nothing discovered counts as 0 and avoids dividing by zero. The cap keeps the bar within its
    // track when more was deleted than discovered: 3 of 4 gives 0.75, 5 of 4 gives 1.0.
    const double efficiency =
        r.discovered_bytes == 0
            ? 0.0
            : std::min(static_cast<double>(r.deleted_bytes) / static_cast<double>(r.discovered_bytes), 1.0);
    level_bar(content, make_rect(28, 347, 504, 7), warn, efficiency);

    add_counters(content, r);
    label(content, "БОЛЬШЕ ВСЕГО ОЧИЩЕНО", make_rect(28, 236, 320, 18), {9.5, true, TextTone::muted});
    add_categories(content, r, warn);

    held = add_buttons(content, r, target);
    return window;
}

}  // namespace

// Skipped entries do not count: a completed run with 12 skipped and no errors gives false, while a
// run with any other status gives true even without errors.
bool result_warn(const history::RunRecord& result) { return result.errors != 0 || result.status != "completed"; }

// Needs both held bytes and a deadline; the check also guards the dereference of held_until below.
std::string held_line_text(const history::RunRecord& result) {
    if (result.held_bytes == 0 || !result.held_until) return {};
    return "Можно вернуть до " + local_day_time_text(*result.held_until) + ": " + short_bytes_text(result.held_bytes);
}

appkit::NSPoint result_popup_origin(appkit::Button status_button) {
    const appkit::Window window = status_button ? status_button.window() : appkit::Window();
    appkit::NSPoint origin = result_popup_fallback_origin;
    if (window) {
        const appkit::NSRect b = window.convert_rect_to_screen(status_button.frame());
        // Puts the popup's right edge 16 points past the button's and its top 10 points below the
        // button's bottom. A button from x 1300 to 1340 gives a right edge at 1356.
        origin = {b.origin.x + b.size.width - result_popup_width + 16.0, b.origin.y - result_popup_height - 10.0};
    }
    // The button's own screen is preferred, so with several displays the popup stays on the one
    // that was clicked. With no screen at all the origin is returned unadjusted.
    const appkit::Screen screen = window && window.screen() ? window.screen() : appkit::Screen::main();
    if (!screen) return origin;
    // The visible frame leaves out the menu bar and the Dock.
    return appkit::keep_inside(make_rect(origin.x, origin.y, result_popup_width, result_popup_height),
                               screen.visible_frame());
}

void ResultPopup::open(const history::RunRecord& result, appkit::Button status_button) {
    // Drops the old popup's button handles along with its window before new ones are stored.
    close();
    HeldButtons held;
    auto window = make_popup(result, target_, *app_, result_popup_origin(status_button), held);
    window->order_front_regardless();
    window_ = std::move(window);
    run_id_ = result.id;
    undo_button_ = held.undo;
    purge_button_ = held.purge;
}

void ResultPopup::close() {
    // The handles are cleared before the window goes, so they cannot be used after their buttons.
    undo_button_ = appkit::Button();
    purge_button_ = appkit::Button();
    close_ordered_out(window_);
}

std::optional<std::int64_t> ResultPopup::run_id() const {
    // close() leaves run_id_ as it was, so the number means something only while a window is held.
    return window_ ? std::optional<std::int64_t>(run_id_) : std::nullopt;
}

// Acts on the popup now open; the next open() makes new buttons, which do not inherit this
// setting.
void ResultPopup::set_held_buttons_enabled(bool enabled) {
    for (const appkit::Button& held : {undo_button_, purge_button_}) {
        if (held) held.set_enabled(enabled);
    }
}

}  // namespace kuzo::tray::ui
