// Drawing of stand-in views with cairo and Pango, shared by the window and
// menu pictures.

#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "appkit/runtime.hpp"
#include "appkit/standin/testing.hpp"
#include "appkit/standin/world.hpp"

namespace kuzo::appkit::standin::drawing {

constexpr const char* font_family = "DejaVu Sans";
constexpr double default_font_size = 13.0;
constexpr Rgba default_text{0.0, 0.0, 0.0, 0.85};
constexpr Rgba light_text{1.0, 1.0, 1.0, 0.95};
constexpr Rgba default_window_background{0.93, 0.93, 0.93, 1.0};
constexpr Rgba accent{0.0, 0.48, 1.0, 1.0};
constexpr double title_bar_height = 28.0;
constexpr double check_box_title_offset = 22.0;

inline bool is_dark(const Rgba& c) { return c.alpha > 0.3 && 0.299 * c.red + 0.587 * c.green + 0.114 * c.blue < 0.5; }

using Layout = std::unique_ptr<PangoLayout, decltype(&g_object_unref)>;

Layout make_layout(const std::string& content, FontInfo font);

// Natural width and height of one line, in points.
std::pair<double, double> layout_size(PangoLayout* layout);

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
    // Where the last text() started, from the left of its view.
    double last_left = 0.0;

    void color(const Rgba& c) const { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }

    NSRect frame_of(id view, const ViewState& state) const {
        auto found = grown.find(view);
        return found == grown.end() ? state.frame : found->second;
    }

    void rounded_rect(double x, double y, double w, double h, double r) const;

    enum class Align { left, center };

    // One line of text inside (x, y, w, h) in top-left coordinates, clipped
    // to that box (labels neither wrap nor shrink). Returns its natural width.
    double text(const std::string& content, FontInfo font, const Rgba& c, double x, double y, double w, double h,
                Align align, bool center_vertically);
    void record(id view, const ViewState& state, const std::string& content, FontInfo font, double width,
                double available, bool label, bool check_box, const Rgba& ink, const Rgba& backdrop);
    // Scaled down proportionally to fit, centred, as an image view shows it.
    void image(id image_object, double w, double h) const;
    void text_field(id view, const TextFieldState& field, double w, double h, const Rgba& backdrop);
    void button(id view, const ButtonState& button, double w, double h, const Rgba& backdrop);
    void progress(const ProgressState& bar, double w, double h, const Rgba& backdrop) const;
    // `parent_height` turns the bottom-left frame into cairo's top-left space;
    // `backdrop` is the colour the view is drawn on.
    // `scrolled` moves a scroll view's document so that its visible part shows.
    void draw_view(id view_object, double parent_height, Rgba backdrop, NSPoint scrolled = {});
    void title_bar(const WindowInfo& info, double w);
};

}  // namespace kuzo::appkit::standin::drawing
