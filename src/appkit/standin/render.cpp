// Draws a stand-in window into a PNG file with cairo and Pango, so people
// (and tests) can look at what the app built.

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "appkit/standin/testing.hpp"
#include "appkit/standin/world.hpp"

namespace kuzo::appkit::standin {

namespace {

constexpr const char* font_family = "DejaVu Sans";
constexpr double default_font_size = 13.0;
constexpr Rgba default_text{0.0, 0.0, 0.0, 0.85};
constexpr Rgba default_window_background{0.93, 0.93, 0.93, 1.0};
constexpr Rgba accent{0.0, 0.48, 1.0, 1.0};
constexpr double title_bar_height = 28.0;

struct Painter {
    cairo_t* cr = nullptr;
    PangoContext* pango = nullptr;
    RenderStats stats;

    void color(const Rgba& c) const { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }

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

    // One line of text inside (x, y, w, h) in top-left coordinates.
    void text(const std::string& content, FontInfo font, const Rgba& c, double x, double y, double w, double h,
              Align align, bool center_vertically) {
        if (content.empty() || w <= 0.0) {
            return;
        }
        PangoLayout* layout = pango_layout_new(pango);
        PangoFontDescription* description = pango_font_description_new();
        pango_font_description_set_family(description, font_family);
        pango_font_description_set_weight(description, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_font_description_set_size(description, static_cast<int>(std::lround(font.size * PANGO_SCALE)));
        pango_layout_set_font_description(layout, description);
        pango_font_description_free(description);
        pango_layout_set_text(layout, content.c_str(), static_cast<int>(content.size()));
        pango_layout_set_width(layout, static_cast<int>(w * PANGO_SCALE));
        pango_layout_set_alignment(layout, align == Align::center ? PANGO_ALIGN_CENTER : PANGO_ALIGN_LEFT);
        stats.unknown_glyphs += pango_layout_get_unknown_glyphs_count(layout);
        ++stats.texts_drawn;

        int text_w = 0;
        int text_h = 0;
        pango_layout_get_pixel_size(layout, &text_w, &text_h);
        const double top = center_vertically ? y + (h - text_h) / 2.0 : y;
        cairo_save(cr);
        cairo_rectangle(cr, x, y, w, h);
        cairo_clip(cr);
        color(c);
        cairo_move_to(cr, x, top);
        pango_cairo_show_layout(cr, layout);
        cairo_restore(cr);
        g_object_unref(layout);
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
        cairo_paint(cr);
        cairo_restore(cr);
    }

    void text_field(const TextFieldState& field, double w, double h) {
        if (field.draws_background && field.background_color) {
            color(*field.background_color);
            cairo_rectangle(cr, 0, 0, w, h);
            cairo_fill(cr);
        }
        if (field.bezeled && !field.layer) {
            color(Rgba{0.6, 0.6, 0.6, 1.0});
            cairo_set_line_width(cr, 1.0);
            cairo_rectangle(cr, 0.5, 0.5, w - 1.0, h - 1.0);
            cairo_stroke(cr);
        }
        const FontInfo font = field.font.value_or(FontInfo{default_font_size, false});
        const double inset = field.bezeled ? 4.0 : 2.0;
        text(field.text, font, field.text_color.value_or(default_text), inset, 0, w - 2 * inset, h, Align::left,
             !field.is_label);
    }

    void button(const ButtonState& button, double w, double h) {
        const FontInfo font = button.font.value_or(FontInfo{default_font_size, false});
        std::optional<Rgba> title_color;
        if (auto* title = state_as<AttributedStringState>(button.attributed_title.raw())) {
            title_color = title->foreground;
        }
        if (button.button_type == button_type::check_box) {
            const double box = 14.0;
            const double top = (h - box) / 2.0;
            const bool on = button.state == control_state::on;
            const Rgba tint = button.content_tint.value_or(accent);
            rounded_rect(2.5, top + 0.5, box - 1.0, box - 1.0, 3.0);
            color(on ? tint : Rgba{1, 1, 1, 1});
            cairo_fill_preserve(cr);
            color(on ? tint : Rgba{0.55, 0.55, 0.55, 1.0});
            cairo_set_line_width(cr, 1.0);
            cairo_stroke(cr);
            if (on) {
                cairo_set_source_rgba(cr, 1, 1, 1, button.enabled ? 1.0 : 0.7);
                cairo_set_line_width(cr, 2.0);
                cairo_move_to(cr, 5.5, top + 7.5);
                cairo_line_to(cr, 8.5, top + 10.5);
                cairo_line_to(cr, 13.0, top + 4.0);
                cairo_stroke(cr);
            }
            text(button.text, font, title_color.value_or(default_text), 22.0, 0, w - 22.0, h, Align::left, true);
            return;
        }
        if (!button.layer && !button.status_bar_button) {
            rounded_rect(0.5, 0.5, w - 1.0, h - 1.0, 5.0);
            color(Rgba{0.99, 0.99, 0.99, 1.0});
            cairo_fill_preserve(cr);
            color(Rgba{0.7, 0.7, 0.7, 1.0});
            cairo_set_line_width(cr, 1.0);
            cairo_stroke(cr);
        }
        if (button.image) {
            image(button.image.raw(), w, h);
        }
        text(button.text, font, title_color.value_or(default_text), 4.0, 0, w - 8.0, h, Align::center, true);
    }

    void progress(const ProgressState& bar, double w, double h) const {
        const double thickness = std::min(h, 6.0);
        const double top = (h - thickness) / 2.0;
        rounded_rect(0, top, w, thickness, thickness / 2.0);
        color(Rgba{0.82, 0.82, 0.82, 1.0});
        cairo_fill(cr);
        double fraction = 0.35;
        if (!bar.indeterminate) {
            const double span = bar.max_value - bar.min_value;
            fraction = span > 0.0 ? (bar.value - bar.min_value) / span : 0.0;
            fraction = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
        }
        if (fraction > 0.0) {
            rounded_rect(0, top, w * fraction, thickness, thickness / 2.0);
            color(accent);
            cairo_fill(cr);
        }
    }

    // `parent_height` turns the bottom-left frame into cairo's top-left space.
    void draw_view(id view_object, double parent_height) {
        auto* view = state_as<ViewState>(view_object);
        if (view == nullptr) {
            return;
        }
        const NSRect f = view->frame;
        const double w = f.size.width;
        const double h = f.size.height;
        cairo_save(cr);
        cairo_translate(cr, f.origin.x, parent_height - f.origin.y - h);

        const LayerState* layer = view->wants_layer ? state_as<LayerState>(view->layer.raw()) : nullptr;
        if (layer != nullptr) {
            const auto& info = layer->info;
            if (info.background) {
                rounded_rect(0, 0, w, h, info.corner_radius);
                color(*info.background);
                cairo_fill(cr);
            }
        }
        cairo_save(cr);
        if (layer != nullptr && layer->info.masks_to_bounds) {
            rounded_rect(0, 0, w, h, layer->info.corner_radius);
            cairo_clip(cr);
        }

        if (auto* field = dynamic_cast<const TextFieldState*>(view)) {
            text_field(*field, w, h);
        } else if (auto* button_state = dynamic_cast<const ButtonState*>(view)) {
            button(*button_state, w, h);
        } else if (auto* image_view = dynamic_cast<const ImageViewState*>(view)) {
            image(image_view->image.raw(), w, h);
        } else if (auto* bar = dynamic_cast<const ProgressState*>(view)) {
            progress(*bar, w, h);
        } else if (auto* scroll = dynamic_cast<const ScrollViewState*>(view)) {
            if (scroll->draws_background) {
                color(Rgba{1, 1, 1, 1});
                cairo_rectangle(cr, 0, 0, w, h);
                cairo_fill(cr);
            }
            cairo_rectangle(cr, 0, 0, w, h);
            cairo_clip(cr);
        }

        for (const auto& child : view->subviews) {
            draw_view(child.raw(), h);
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
        const bool dark = info.background && (info.background->red + info.background->green + info.background->blue) < 1.5;
        text(info.title, FontInfo{13.0, true}, dark ? Rgba{0.9, 0.9, 0.9, 1.0} : default_text, 80.0, 0, w - 160.0,
             title_bar_height, Align::center, true);
    }
};

}  // namespace

Result<RenderStats> render_window_png(id window, const std::filesystem::path& path) {
    auto* state = state_as<WindowState>(window);
    if (state == nullptr) {
        return fail("not a stand-in window");
    }
    const WindowInfo info = state->info;
    const int width = static_cast<int>(std::ceil(info.frame.size.width));
    const int height = static_cast<int>(std::ceil(info.frame.size.height));
    if (width <= 0 || height <= 0) {
        return fail("window has an empty frame");
    }

    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height), &cairo_surface_destroy);
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), &cairo_destroy);
    std::unique_ptr<PangoFontMap, decltype(&g_object_unref)> font_map(pango_cairo_font_map_new(), &g_object_unref);
    // Points map to pixels one to one, as on a 72 dpi screen.
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(font_map.get()), 72.0);
    std::unique_ptr<PangoContext, decltype(&g_object_unref)> context(pango_font_map_create_context(font_map.get()),
                                                                       &g_object_unref);

    Painter painter;
    painter.cr = cr.get();
    painter.pango = context.get();
    painter.stats.width = width;
    painter.stats.height = height;

    cairo_push_group(cr.get());
    const Rgba background = info.background.value_or(info.opaque ? default_window_background : Rgba{0, 0, 0, 0});
    if (info.opaque || info.background) {
        painter.color(background);
        cairo_paint(cr.get());
    }
    painter.draw_view(state->content_view.raw(), static_cast<double>(height));
    if ((info.style_mask & style_mask::titled) != 0) {
        painter.title_bar(info, static_cast<double>(width));
    }
    cairo_pop_group_to_source(cr.get());
    cairo_paint_with_alpha(cr.get(), std::clamp(info.alpha, 0.0, 1.0));

    cairo_surface_flush(surface.get());
    const cairo_status_t status = cairo_surface_write_to_png(surface.get(), path.c_str());
    if (status != CAIRO_STATUS_SUCCESS) {
        return fail("cannot write " + path.string() + ": " + cairo_status_to_string(status));
    }
    return painter.stats;
}

}  // namespace kuzo::appkit::standin
