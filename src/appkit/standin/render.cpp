// Draws a stand-in window into a PNG file with cairo and Pango, so people
// (and tests) can look at what the app built.

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <utility>

#include "appkit/runtime.hpp"
#include "appkit/standin/painter.hpp"
#include "appkit/standin/testing.hpp"
#include "appkit/standin/world.hpp"

namespace kuzo::appkit::standin {

namespace {

using drawing::default_text;
using drawing::default_window_background;
using drawing::layout_size;
using drawing::make_layout;
using drawing::Painter;
using drawing::Surface;

// The first scroll view (depth first) whose document is taller than itself.
id tall_scroll_view(id view_object) {
    auto* view = state_as<ViewState>(view_object);
    if (view == nullptr) {
        return nullptr;
    }
    // A scroll view is tested before its subviews, so an outer one wins over one nested inside it.
    // If its document fits, the search goes on into its subviews.
    if (auto* scroll = dynamic_cast<const ScrollViewState*>(view)) {
        if (auto* document = state_as<ViewState>(scroll->document);
            document != nullptr && document->frame.size.height > scroll->frame.size.height) {
            return view_object;
        }
    }
    for (const auto& child : view->subviews) {
        if (id found = tall_scroll_view(child.raw())) {
            return found;
        }
    }
    return nullptr;
}

// Grows the scroll view to its document's height, and each of its ancestors
// by as much; views above the grown one in the same parent move up with it.
// Returns the growth.
double grow_for_document(id content_view, std::unordered_map<id, NSRect>& grown) {
    // Without a tall scroll view the map stays empty and views are drawn with their own frames.
    // Just the first one found is grown.
    id scroll = tall_scroll_view(content_view);
    if (scroll == nullptr) {
        return 0.0;
    }
    auto& scroll_state = self_state<ScrollViewState>(scroll, nullptr);
    // A document 500 points high in a scroll view of 200 gives 300 extra.
    const double extra =
        self_state<ViewState>(scroll_state.document, nullptr).frame.size.height - scroll_state.frame.size.height;
    // Climbs from the scroll view to the topmost view. New frames are worked out from the views'
    // own state and written to the map alone, so drawing a picture never changes the window
    // itself.
    for (id view = scroll; view != nullptr;) {
        auto& state = self_state<ViewState>(view, nullptr);
        NSRect frame = state.frame;
        frame.size.height += extra;
        grown[view] = frame;
        if (state.superview == nullptr) {
            break;
        }
        // Frames count from the bottom, so this is the upper edge before growing. With a scroll
        // view at y 20 and 200 high it is 220: a heading at 230 moves up by the extra, while a
        // button at 0 stays.
        const double top = state.frame.origin.y + state.frame.size.height;
        for (const auto& sibling : self_state<ViewState>(state.superview, nullptr).subviews) {
            auto* other = state_as<ViewState>(sibling.raw());
            // Half a point of tolerance lets a sibling that touches the edge move too, despite
            // rounding in its frame.
            if (sibling.raw() != view && other != nullptr && other->frame.origin.y >= top - 0.5) {
                NSRect moved = other->frame;
                moved.origin.y += extra;
                grown[sibling.raw()] = moved;
            }
        }
        view = state.superview;
    }
    return extra;
}

}  // namespace

Result<RenderStats> render_window_png(id window, const std::filesystem::path& path, const RenderOptions& options) {
    auto* state = state_as<WindowState>(window);
    if (state == nullptr) {
        return fail("not a stand-in window");
    }
    const WindowInfo info = state->info;
    Painter painter;
    // Has to come before the surface is made, because the growth adds to the picture's height. It
    // also fills painter.grown, which draw_view consults for each frame.
    const double extra = options.whole_documents ? grow_for_document(state->content_view.raw(), painter.grown) : 0.0;
    // Fractional sizes are rounded up, so that the last partial point still fits into the picture.
    const double width = std::ceil(info.frame.size.width);
    const double height = std::ceil(info.frame.size.height + extra);
    if (width <= 0 || height <= 0 || options.scale <= 0.0) {
        return fail("window has an empty frame");
    }

    Surface surface(width, height, options.scale);
    cairo_t* cr = surface.cr.get();
    painter.cr = cr;
    painter.stats.width = surface.pixel_width();
    painter.stats.height = surface.pixel_height();

    // The window is drawn into a group first, so that its alpha is applied once to the finished
    // picture. Applied to single views, it would let covered ones show through those above them.
    cairo_push_group(cr);
    // An opaque window without a colour gets the default grey. One that is neither opaque nor
    // coloured stays transparent, and the PNG keeps that transparency.
    const Rgba background = info.background.value_or(info.opaque ? default_window_background : Rgba{0, 0, 0, 0});
    if (info.opaque || info.background) {
        painter.color(background);
        cairo_paint(cr);
    }
    painter.draw_view(state->content_view.raw(), height, background);
    // Drawn after the content view, so the title bar lies on top where the two overlap.
    if ((info.style_mask & style_mask::titled) != 0) {
        painter.title_bar(info, width);
    }
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, std::clamp(info.alpha, 0.0, 1.0));

    if (auto written = surface.write(path); !written) {
        return fail(std::move(written.error()));
    }
    return painter.stats;
}

// Works in two passes over the items: the first measures them to size the surface, the second
// draws them. Titles are drawn without record(), so the stats count them but list no texts. The
// menu does not have to be open.
Result<RenderStats> render_menu_png(id menu, const std::filesystem::path& path, const RenderOptions& options) {
    auto* state = state_as<MenuState>(menu);
    if (state == nullptr || options.scale <= 0.0) {
        return fail("not a stand-in menu");
    }
    constexpr double bar_height = 24.0;
    constexpr double item_height = 22.0;
    constexpr double separator_height = 11.0;
    constexpr double padding = 5.0;
    constexpr double side = 14.0;
    const FontInfo font{13.0, false};

    // The status item that popped this menu up, or the first one.
    std::string bar_title;
    for (id item : world().status_items) {
        auto& status = self_state<StatusItemState>(item, nullptr);
        // Items made without a button are passed over. If none has one, the title stays empty and
        // the strip shows a bare highlight.
        if (auto* button = state_as<ButtonState>(status.button.raw())) {
            bar_title = button->text;
            break;
        }
    }

    double widest = 0.0;
    // These row heights must agree with the steps of y in the drawing loop below. Three items and
    // a separator make 10 + 66 + 11 = 87 points.
    double menu_height = 2 * padding;
    for (const auto& item : state->items) {
        auto& entry = self_state<MenuItemState>(item.raw(), nullptr);
        if (entry.separator) {
            menu_height += separator_height;
            continue;
        }
        menu_height += item_height;
        widest = std::max(widest, layout_size(make_layout(entry.title, font).get()).first);
    }
    // With a widest title of 200 points the menu is 200 + 28 + 20 = 248 wide; short titles get the
    // minimum of 180. Separators do not count towards the width.
    const double menu_width = std::max(180.0, std::ceil(widest + 2 * side + 20.0));
    const double width = menu_width + 40.0;
    // For a menu 87 points high this gives 24 + 4 + 87 + 20 = 135, which leaves a margin of 20
    // below the menu.
    const double height = bar_height + 4.0 + menu_height + 20.0;

    Surface surface(width, height, options.scale);
    cairo_t* cr = surface.cr.get();
    Painter painter;
    painter.cr = cr;
    painter.stats.width = surface.pixel_width();
    painter.stats.height = surface.pixel_height();

    // The menu bar strip, with the status item highlighted while its menu is open.
    painter.color(Rgba{0.92, 0.92, 0.93, 1.0});
    cairo_rectangle(cr, 0, 0, width, bar_height);
    cairo_fill(cr);
    const double item_x = 20.0;
    // The highlight leaves 8 points on either side of the title and is at least 40 wide, so it
    // stays visible with a short title.
    const double item_w = std::max(40.0, layout_size(make_layout(bar_title, font).get()).first + 16.0);
    painter.rounded_rect(item_x, 2.0, item_w, bar_height - 4.0, 4.0);
    painter.color(Rgba{0, 0, 0, 0.12});
    cairo_fill(cr);
    painter.text(bar_title, font, default_text, item_x, 0, item_w, bar_height, Painter::Align::center, true);

    const double left = item_x;
    const double top = bar_height + 4.0;
    painter.rounded_rect(left + 0.5, top + 0.5, menu_width - 1.0, menu_height - 1.0, 7.0);
    painter.color(Rgba{0.97, 0.97, 0.97, 0.98});
    cairo_fill_preserve(cr);
    painter.color(Rgba{0, 0, 0, 0.18});
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);

    double y = top + padding;
    for (const auto& item : state->items) {
        auto& entry = self_state<MenuItemState>(item.raw(), nullptr);
        if (entry.separator) {
            painter.color(Rgba{0, 0, 0, 0.12});
            // Puts a line one point thick in the middle of the 11-point row, from 5 to 6 points
            // down. It reaches 4 points further out than the titles on both sides.
            cairo_rectangle(cr, left + side - 4.0, y + separator_height / 2.0 - 0.5, menu_width - 2 * side + 8.0, 1.0);
            cairo_fill(cr);
            y += separator_height;
            continue;
        }
        // Uses the same rule as the menu itself, so an item without a usable target appears grey
        // here even if its enabled flag is set.
        const Rgba ink = entry.can_be_chosen() ? default_text : Rgba{0, 0, 0, 0.3};
        painter.text(entry.title, font, ink, left + side, y, menu_width - 2 * side, item_height, Painter::Align::left,
                     true);
        y += item_height;
    }

    if (auto written = surface.write(path); !written) {
        return fail(std::move(written.error()));
    }
    return painter.stats;
}

}  // namespace kuzo::appkit::standin
