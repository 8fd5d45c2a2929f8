// Draws a stand-in window into a PNG file with cairo and Pango, so people
// (and tests) can look at what the app built.

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "appkit/runtime.hpp"
#include "appkit/standin/testing.hpp"
#include "appkit/standin/world.hpp"

namespace kuzo::appkit::standin {

namespace {

constexpr const char* font_family = "DejaVu Sans";
constexpr double default_font_size = 13.0;
constexpr Rgba default_text{0.0, 0.0, 0.0, 0.85};
constexpr Rgba light_text{1.0, 1.0, 1.0, 0.95};
constexpr Rgba default_window_background{0.93, 0.93, 0.93, 1.0};
constexpr Rgba accent{0.0, 0.48, 1.0, 1.0};
constexpr double title_bar_height = 28.0;
constexpr double check_box_title_offset = 22.0;

bool is_dark(const Rgba& c) { return c.alpha > 0.3 && 0.299 * c.red + 0.587 * c.green + 0.114 * c.blue < 0.5; }

using FontMap = std::unique_ptr<PangoFontMap, decltype(&g_object_unref)>;
using Context = std::unique_ptr<PangoContext, decltype(&g_object_unref)>;

// One Pango context for every picture: points map to pixels one to one, as
// on a 72 dpi screen, and metrics are not hinted, so that widths are the same
// at every scale.
PangoContext* pango_context() {
    static FontMap* map = [] {
        auto* made = new FontMap(pango_cairo_font_map_new(), &g_object_unref);
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(made->get()), 72.0);
        return made;
    }();
    static Context* context = [] {
        auto* made = new Context(pango_font_map_create_context(map->get()), &g_object_unref);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        pango_cairo_context_set_font_options(made->get(), options);
        cairo_font_options_destroy(options);
        return made;
    }();
    return context->get();
}

using Layout = std::unique_ptr<PangoLayout, decltype(&g_object_unref)>;

Layout make_layout(const std::string& content, FontInfo font) {
    Layout layout(pango_layout_new(pango_context()), &g_object_unref);
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, font_family);
    pango_font_description_set_weight(description, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_size(description, static_cast<int>(std::lround(font.size * PANGO_SCALE)));
    pango_layout_set_font_description(layout.get(), description);
    pango_font_description_free(description);
    pango_layout_set_text(layout.get(), content.c_str(), static_cast<int>(content.size()));
    return layout;
}

// Natural width and height of one line, in points.
std::pair<double, double> layout_size(PangoLayout* layout) {
    PangoRectangle logical{};
    pango_layout_get_extents(layout, nullptr, &logical);
    return {static_cast<double>(logical.width) / PANGO_SCALE, static_cast<double>(logical.height) / PANGO_SCALE};
}

struct Surface {
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface{nullptr, &cairo_surface_destroy};
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr{nullptr, &cairo_destroy};

    Surface(double width, double height, double scale) {
        surface.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(width * scale)),
                                                 static_cast<int>(std::ceil(height * scale))));
        cr.reset(cairo_create(surface.get()));
        cairo_scale(cr.get(), scale, scale);
    }

    Result<void> write(const std::filesystem::path& path) {
        cairo_surface_flush(surface.get());
        const cairo_status_t status = cairo_surface_write_to_png(surface.get(), path.c_str());
        if (status != CAIRO_STATUS_SUCCESS) {
            return fail("cannot write " + path.string() + ": " + cairo_status_to_string(status));
        }
        return {};
    }
    int pixel_width() const { return cairo_image_surface_get_width(surface.get()); }
    int pixel_height() const { return cairo_image_surface_get_height(surface.get()); }
};

struct Painter {
    cairo_t* cr = nullptr;
    RenderStats stats;
    // Frames the renderer draws instead of the views' own (grown scroll views).
    std::unordered_map<id, NSRect> grown;

    void color(const Rgba& c) const { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }

    NSRect frame_of(id view, const ViewState& state) const {
        auto found = grown.find(view);
        return found == grown.end() ? state.frame : found->second;
    }

    void rounded_rect(double x, double y, double w, double h, double r) const {
        r = std::clamp(r, 0.0, std::min(w, h) / 2.0);
        if (r <= 0.0) {
            cairo_rectangle(cr, x, y, w, h);
            return;
        }
        cairo_new_sub_path(cr);
        cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
        cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
        cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
        cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
    }

    enum class Align { left, center };

    // One line of text inside (x, y, w, h) in top-left coordinates, clipped
    // to that box (labels neither wrap nor shrink). Returns its natural width.
    double text(const std::string& content, FontInfo font, const Rgba& c, double x, double y, double w, double h,
                Align align, bool center_vertically) {
        if (content.empty()) {
            return 0.0;
        }
        Layout layout = make_layout(content, font);
        stats.unknown_glyphs += pango_layout_get_unknown_glyphs_count(layout.get());
        ++stats.texts_drawn;
        const auto [text_w, text_h] = layout_size(layout.get());
        if (w <= 0.0) {
            return text_w;
        }
        const double left = align == Align::center ? x + (w - text_w) / 2.0 : x;
        const double top = center_vertically ? y + (h - text_h) / 2.0 : y;
        cairo_save(cr);
        cairo_rectangle(cr, x, y, w, h);
        cairo_clip(cr);
        color(c);
        cairo_move_to(cr, left, top);
        pango_cairo_show_layout(cr, layout.get());
        cairo_restore(cr);
        return text_w;
    }

    void record(id view, const ViewState& state, const std::string& content, FontInfo font, double width,
                double available, bool label, bool check_box) {
        if (content.empty()) {
            return;
        }
        stats.texts.push_back(DrawnText{view, class_name(view), content, font, state.frame, width, available, label,
                                        check_box});
    }

    // Scaled down proportionally to fit, centred, as an image view shows it.
    void image(id image_object, double w, double h) const {
        auto* image = state_as<ImageState>(image_object);
        if (image == nullptr || image->surface == nullptr || image->info.pixel_width <= 0 ||
            image->info.pixel_height <= 0) {
            return;
        }
        const double iw = image->info.pixel_width;
        const double ih = image->info.pixel_height;
        const double scale = std::min({1.0, w / iw, h / ih});
        cairo_save(cr);
        cairo_translate(cr, (w - iw * scale) / 2.0, (h - ih * scale) / 2.0);
        cairo_scale(cr, scale, scale);
        cairo_set_source_surface(cr, image->surface, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
        cairo_restore(cr);
    }

    void text_field(id view, const TextFieldState& field, double w, double h) {
        if (field.draws_background && field.background_color) {
            if (field.layer) {
                const auto* layer = state_as<LayerState>(field.layer.raw());
                rounded_rect(0, 0, w, h, layer != nullptr ? layer->info.corner_radius : 0.0);
            } else {
                cairo_rectangle(cr, 0, 0, w, h);
            }
            color(*field.background_color);
            cairo_fill(cr);
        }
        if (field.bezeled && !field.layer) {
            color(Rgba{0.6, 0.6, 0.6, 1.0});
            cairo_set_line_width(cr, 1.0);
            cairo_rectangle(cr, 0.5, 0.5, w - 1.0, h - 1.0);
            cairo_stroke(cr);
        }
        const FontInfo font = field.font.value_or(FontInfo{default_font_size, false});
        // A label's text may use its whole frame, and the two points of slack
        // the overflow check allows, so what passes the check shows whole.
        const double inset = field.is_label ? 0.0 : (field.bezeled ? 4.0 : 2.0);
        const double room = field.is_label ? w + 2.0 : w - 2 * inset;
        const double width = text(field.text, font, field.text_color.value_or(default_text), inset, 0, room, h,
                                  Align::left, !field.is_label);
        record(view, field, field.text, font, width, field.is_label ? w : w - 2 * inset, field.is_label, false);
    }

    void button(id view, const ButtonState& button, double w, double h, const Rgba& backdrop) {
        const FontInfo font = button.font.value_or(FontInfo{default_font_size, false});
        std::optional<Rgba> title_color;
        if (auto* title = state_as<AttributedStringState>(button.attributed_title.raw())) {
            title_color = title->foreground;
        }
        const double fade = button.enabled ? 1.0 : 0.6;
        if (button.button_type == button_type::check_box) {
            const double box = 14.0;
            const double top = (h - box) / 2.0;
            const bool on = button.state == control_state::on;
            const Rgba tint = button.content_tint.value_or(accent);
            const Rgba off_fill = is_dark(backdrop) ? Rgba{1, 1, 1, 0.12} : Rgba{1, 1, 1, 1};
            rounded_rect(2.5, top + 0.5, box - 1.0, box - 1.0, 3.0);
            color(on ? Rgba{tint.red, tint.green, tint.blue, tint.alpha * fade} : off_fill);
            cairo_fill_preserve(cr);
            color(on ? Rgba{tint.red, tint.green, tint.blue, tint.alpha * fade} : Rgba{0.55, 0.55, 0.55, 1.0});
            cairo_set_line_width(cr, 1.0);
            cairo_stroke(cr);
            if (on) {
                cairo_set_source_rgba(cr, 1, 1, 1, fade);
                cairo_set_line_width(cr, 2.0);
                cairo_move_to(cr, 5.5, top + 7.5);
                cairo_line_to(cr, 8.5, top + 10.5);
                cairo_line_to(cr, 13.0, top + 4.0);
                cairo_stroke(cr);
            }
            const Rgba fallback = is_dark(backdrop) ? light_text : default_text;
            const double width = text(button.text, font, title_color.value_or(fallback), check_box_title_offset, 0,
                                      w - check_box_title_offset, h, Align::left, true);
            record(view, button, button.text, font, width, w - check_box_title_offset, false, true);
            return;
        }
        Rgba behind = backdrop;
        if (const auto* layer = state_as<LayerState>(button.layer.raw()); layer != nullptr && layer->info.background) {
            behind = *layer->info.background;
        } else if (!button.status_bar_button) {
            // The push-button bezel, drawn where no layer paints the button;
            // the one Return presses is the default button, in the accent colour.
            const bool is_default = button.key_equivalent == "\r";
            rounded_rect(0.5, 0.5, w - 1.0, h - 1.0, 6.0);
            behind = is_default ? accent : Rgba{0.99, 0.99, 0.99, 1.0};
            color(behind);
            cairo_fill_preserve(cr);
            color(is_default ? accent : Rgba{0.7, 0.7, 0.7, 1.0});
            cairo_set_line_width(cr, 1.0);
            cairo_stroke(cr);
        }
        if (button.image) {
            image(button.image.raw(), w, h);
        }
        const Rgba fallback = is_dark(behind) ? light_text : default_text;
        const double width =
            text(button.text, font, title_color.value_or(fallback), 4.0, 0, w - 8.0, h, Align::center, true);
        record(view, button, button.text, font, width, w - 8.0, false, false);
    }

    void progress(const ProgressState& bar, double w, double h, const Rgba& backdrop) const {
        const double thickness = std::min(h, 6.0);
        const double top = (h - thickness) / 2.0;
        rounded_rect(0, top, w, thickness, thickness / 2.0);
        color(is_dark(backdrop) ? Rgba{1, 1, 1, 0.16} : Rgba{0.82, 0.82, 0.82, 1.0});
        cairo_fill(cr);
        double fraction = 0.35;
        if (!bar.indeterminate) {
            const double span = bar.max_value - bar.min_value;
            fraction = span > 0.0 ? (bar.value - bar.min_value) / span : 0.0;
            fraction = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
        }
        if (fraction > 0.0) {
            rounded_rect(0, top, std::max(w * fraction, thickness), thickness, thickness / 2.0);
            color(accent);
            cairo_fill(cr);
        }
    }

    // `parent_height` turns the bottom-left frame into cairo's top-left space;
    // `backdrop` is the colour the view is drawn on.
    // `scrolled` moves a scroll view's document so that its visible part shows.
    void draw_view(id view_object, double parent_height, Rgba backdrop, NSPoint scrolled = {}) {
        auto* view = state_as<ViewState>(view_object);
        if (view == nullptr) {
            return;
        }
        NSRect f = frame_of(view_object, *view);
        f.origin.x -= scrolled.x;
        f.origin.y -= scrolled.y;
        const double w = f.size.width;
        const double h = f.size.height;
        cairo_save(cr);
        cairo_translate(cr, f.origin.x, parent_height - f.origin.y - h);

        const LayerState* layer = view->wants_layer || view->layer ? state_as<LayerState>(view->layer.raw()) : nullptr;
        const bool is_button = dynamic_cast<const ButtonState*>(view) != nullptr;
        if (layer != nullptr && layer->info.background) {
            rounded_rect(0, 0, w, h, layer->info.corner_radius);
            color(*layer->info.background);
            cairo_fill(cr);
            if (layer->info.background->alpha > 0.5) {
                backdrop = *layer->info.background;
            }
        }
        cairo_save(cr);
        if (layer != nullptr && layer->info.masks_to_bounds) {
            rounded_rect(0, 0, w, h, layer->info.corner_radius);
            cairo_clip(cr);
        }

        if (auto* field = dynamic_cast<const TextFieldState*>(view)) {
            text_field(view_object, *field, w, h);
        } else if (is_button) {
            button(view_object, *dynamic_cast<const ButtonState*>(view), w, h, backdrop);
        } else if (auto* image_view = dynamic_cast<const ImageViewState*>(view)) {
            image(image_view->image.raw(), w, h);
        } else if (auto* bar = dynamic_cast<const ProgressState*>(view)) {
            progress(*bar, w, h, backdrop);
        } else if (auto* scroll = dynamic_cast<const ScrollViewState*>(view)) {
            if (scroll->draws_background) {
                color(Rgba{1, 1, 1, 1});
                cairo_rectangle(cr, 0, 0, w, h);
                cairo_fill(cr);
                backdrop = Rgba{1, 1, 1, 1};
            }
            cairo_rectangle(cr, 0, 0, w, h);
            cairo_clip(cr);
        }

        auto* scroll = dynamic_cast<const ScrollViewState*>(view);
        for (const auto& child : view->subviews) {
            // A scroll view grown to its whole document shows all of it.
            const bool document = scroll != nullptr && child.raw() == scroll->document && !grown.contains(view_object);
            draw_view(child.raw(), h, backdrop, document ? scroll->visible_origin : NSPoint{});
        }
        cairo_restore(cr);

        // A layer's border lies over its content.
        if (layer != nullptr && layer->info.border_width > 0.0 && layer->info.border_color) {
            const double bw = layer->info.border_width;
            rounded_rect(bw / 2, bw / 2, w - bw, h - bw, std::max(0.0, layer->info.corner_radius - bw / 2));
            color(*layer->info.border_color);
            cairo_set_line_width(cr, bw);
            cairo_stroke(cr);
        }
        cairo_restore(cr);
    }

    void title_bar(const WindowInfo& info, double w) {
        const Rgba lights[] = {{1.0, 0.37, 0.34, 1.0}, {1.0, 0.74, 0.18, 1.0}, {0.16, 0.79, 0.25, 1.0}};
        const bool enabled[] = {(info.style_mask & style_mask::closable) != 0,
                                (info.style_mask & style_mask::miniaturizable) != 0,
                                (info.style_mask & style_mask::resizable) != 0};
        for (int i = 0; i < 3; ++i) {
            cairo_arc(cr, 20.0 + 20.0 * i, title_bar_height / 2.0, 6.0, 0, 2 * M_PI);
            color(enabled[i] ? lights[i] : Rgba{0.6, 0.6, 0.6, 0.6});
            cairo_fill(cr);
        }
        const bool dark = info.background && is_dark(*info.background);
        text(info.title, FontInfo{13.0, true}, dark ? Rgba{0.9, 0.9, 0.9, 1.0} : default_text, 80.0, 0, w - 160.0,
             title_bar_height, Align::center, true);
    }
};

// The first scroll view (depth first) whose document is taller than itself.
id tall_scroll_view(id view_object) {
    auto* view = state_as<ViewState>(view_object);
    if (view == nullptr) {
        return nullptr;
    }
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
    id scroll = tall_scroll_view(content_view);
    if (scroll == nullptr) {
        return 0.0;
    }
    auto& scroll_state = self_state<ScrollViewState>(scroll, nullptr);
    const double extra =
        self_state<ViewState>(scroll_state.document, nullptr).frame.size.height - scroll_state.frame.size.height;
    for (id view = scroll; view != nullptr;) {
        auto& state = self_state<ViewState>(view, nullptr);
        NSRect frame = state.frame;
        frame.size.height += extra;
        grown[view] = frame;
        if (state.superview == nullptr) {
            break;
        }
        const double top = state.frame.origin.y + state.frame.size.height;
        for (const auto& sibling : self_state<ViewState>(state.superview, nullptr).subviews) {
            auto* other = state_as<ViewState>(sibling.raw());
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
    const double extra = options.whole_documents ? grow_for_document(state->content_view.raw(), painter.grown) : 0.0;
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

    cairo_push_group(cr);
    const Rgba background = info.background.value_or(info.opaque ? default_window_background : Rgba{0, 0, 0, 0});
    if (info.opaque || info.background) {
        painter.color(background);
        cairo_paint(cr);
    }
    painter.draw_view(state->content_view.raw(), height, background);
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
        if (auto* button = state_as<ButtonState>(status.button.raw())) {
            bar_title = button->text;
            break;
        }
    }

    double widest = 0.0;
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
    const double menu_width = std::max(180.0, std::ceil(widest + 2 * side + 20.0));
    const double width = menu_width + 40.0;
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
            cairo_rectangle(cr, left + side - 4.0, y + separator_height / 2.0 - 0.5, menu_width - 2 * side + 8.0, 1.0);
            cairo_fill(cr);
            y += separator_height;
            continue;
        }
        const Rgba ink = entry.enabled && entry.action != nullptr ? default_text : Rgba{0, 0, 0, 0.3};
        painter.text(entry.title, font, ink, left + side, y, menu_width - 2 * side, item_height,
                     Painter::Align::left, true);
        y += item_height;
    }

    if (auto written = surface.write(path); !written) {
        return fail(std::move(written.error()));
    }
    return painter.stats;
}

}  // namespace kuzo::appkit::standin
