// Draws the bundle artwork: 24 launch-animation frames and the about picture.
// Usage: kuzo-artwork <output folder>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr int frame_count = 24;
constexpr int frame_size = 680;
constexpr int about_size = 360;
constexpr double pi = 3.14159265358979323846;

struct Rgb {
    double r, g, b;
};
constexpr Rgb panel{0.063, 0.086, 0.133};
constexpr Rgb cyan{0.133, 0.827, 0.933};
constexpr Rgb pale{0.878, 0.965, 0.988};

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// 0 before `from`, 1 after `to`, smooth in between.
double ramp(double t, double from, double to) {
    const double x = clamp01((t - from) / (to - from));
    return x * x * (3.0 - 2.0 * x);
}

void set_colour(cairo_t* cr, Rgb c, double alpha) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -pi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, pi / 2);
    cairo_arc(cr, x + r, y + h - r, r, pi / 2, pi);
    cairo_arc(cr, x + r, y + r, r, pi, 3 * pi / 2);
    cairo_close_path(cr);
}

// Text centred on (cx, cy); fails loudly when the font lacks a glyph.
bool draw_text(cairo_t* cr, const std::string& text, const char* font, double cx, double cy, Rgb colour, double alpha,
               double letter_spacing_pt = 0, bool outline = false, double outline_width = 0) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* desc = pango_font_description_from_string(font);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    if (letter_spacing_pt != 0) {
        PangoAttrList* attrs = pango_attr_list_new();
        pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(static_cast<int>(letter_spacing_pt * PANGO_SCALE)));
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    }
    pango_layout_set_text(layout, text.c_str(), -1);
    const bool complete = pango_layout_get_unknown_glyphs_count(layout) == 0;
    PangoRectangle ink;
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    // Centre on the ink box so trailing letter spacing does not shift the word.
    cairo_move_to(cr, cx - ink.x - ink.width / 2.0, cy - ink.y - ink.height / 2.0);
    set_colour(cr, colour, alpha);
    if (outline) {
        pango_cairo_layout_path(cr, layout);
        cairo_set_line_width(cr, outline_width);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(cr);
    } else {
        pango_cairo_show_layout(cr, layout);
    }
    g_object_unref(layout);
    if (!complete) std::fprintf(stderr, "kuzo-artwork: missing glyphs in \"%s\"\n", text.c_str());
    return complete;
}

// The word with a soft glow made of widening translucent outlines.
bool draw_glowing_word(cairo_t* cr, const std::string& word, const char* font, double cx, double cy, double spacing,
                       double alpha, double glow) {
    bool ok = true;
    for (int i = 4; i >= 1; --i) {
        ok &= draw_text(cr, word, font, cx, cy, cyan, alpha * glow * 0.10, spacing, true, i * 6.0);
    }
    ok &= draw_text(cr, word, font, cx, cy, pale, alpha, spacing);
    return ok;
}

void draw_panel(cairo_t* cr, double size, double scale, double alpha) {
    const double c = size / 2;
    const double w = size * 0.86 * scale;
    const double r = size * 0.11 * scale;
    rounded_rect(cr, c - w / 2, c - w / 2, w, w, r);
    set_colour(cr, panel, alpha);
    cairo_fill_preserve(cr);
    set_colour(cr, cyan, 0.35 * alpha);
    cairo_set_line_width(cr, size / 340.0);
    cairo_stroke(cr);
}

// A ring that sweeps from the top clockwise; `sweep` in 0..1.
void draw_ring(cairo_t* cr, double cx, double cy, double radius, double width, double sweep, double alpha) {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    set_colour(cr, cyan, 0.12 * alpha);
    cairo_set_line_width(cr, width);
    cairo_arc(cr, cx, cy, radius, 0, 2 * pi);
    cairo_stroke(cr);
    if (sweep <= 0) return;
    const double start = -pi / 2;
    set_colour(cr, cyan, alpha);
    cairo_arc(cr, cx, cy, radius, start, start + 2 * pi * sweep);
    cairo_stroke(cr);
    // A bright head on the moving end of the arc.
    const double a = start + 2 * pi * sweep;
    set_colour(cr, pale, alpha);
    cairo_arc(cr, cx + radius * std::cos(a), cy + radius * std::sin(a), width * 0.9, 0, 2 * pi);
    cairo_fill(cr);
}

// Small sparkles that fly outwards once the ring has closed.
void draw_sparkles(cairo_t* cr, double cx, double cy, double radius, double t, double alpha) {
    if (t <= 0) return;
    for (int i = 0; i < 8; ++i) {
        const double a = -pi / 2 + i * pi / 4 + pi / 8;
        const double d = radius * (1.08 + 0.18 * t);
        const double s = 6.0 * (1.0 - 0.5 * t);
        set_colour(cr, cyan, alpha * (1.0 - t * 0.7));
        cairo_arc(cr, cx + d * std::cos(a), cy + d * std::sin(a), s, 0, 2 * pi);
        cairo_fill(cr);
    }
}

bool draw_frame(cairo_t* cr, int index) {
    const double t = index / static_cast<double>(frame_count - 1);  // 0..1
    const double s = frame_size;
    const double c = s / 2;

    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);

    const double appear = ramp(t, 0.0, 0.25);
    draw_panel(cr, s, 0.9 + 0.1 * appear, 0.35 + 0.65 * appear);

    const double ring_radius = s * 0.30;
    draw_ring(cr, c, c - s * 0.03, ring_radius, s * 0.016, ramp(t, 0.08, 0.62), appear);
    draw_sparkles(cr, c, c - s * 0.03, ring_radius, ramp(t, 0.62, 1.0), ramp(t, 0.6, 0.7));

    const double word = ramp(t, 0.3, 0.7);
    // The glow swells once the word is in and settles at the end.
    const double glow = word * (0.6 + 0.8 * std::sin(pi * ramp(t, 0.55, 1.0)));
    bool ok = true;
    if (word > 0) {
        ok &= draw_glowing_word(cr, "KUZO", "DejaVu Sans Bold 92", c, c - s * 0.03, 10, word, glow);
    }
    // "Cleaner" follows the word in, in the same light colour, so that it reads on the dark panel
    // for most of the animation rather than only in its last frames.
    const double sub = ramp(t, 0.45, 0.75);
    if (sub > 0) {
        ok &= draw_text(cr, "Cleaner", "DejaVu Sans 34", c, c + s * 0.345, pale, sub, 10);
    }
    return ok;
}

bool draw_about(cairo_t* cr) {
    const double s = about_size;
    const double c = s / 2;
    // Transparent outside the rounded card, so that no square shows on a window of another colour.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    draw_panel(cr, s, 1.0, 1.0);
    draw_ring(cr, c, c - s * 0.04, s * 0.29, s * 0.02, 0.78, 1.0);
    bool ok = draw_glowing_word(cr, "KUZO", "DejaVu Sans Bold 48", c, c - s * 0.04, 5, 1.0, 1.0);
    ok &= draw_text(cr, "Cleaner", "DejaVu Sans 18", c, c + s * 0.36, pale, 1.0, 5);
    return ok;
}

template <typename Draw>
bool render(const std::string& path, int size, cairo_format_t format, Draw draw) {
    Surface surface(cairo_image_surface_create(format, size, size), cairo_surface_destroy);
    Context cr(cairo_create(surface.get()), cairo_destroy);
    bool ok = draw(cr.get());
    cairo_surface_flush(surface.get());
    if (cairo_surface_write_to_png(surface.get(), path.c_str()) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "kuzo-artwork: cannot write %s\n", path.c_str());
        ok = false;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kuzo-artwork <output folder>\n");
        return 2;
    }
    // Points, not 96-dpi pixels, as the application measures fonts.
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(pango_cairo_font_map_get_default()), 72.0);

    const std::string folder = argv[1];
    bool ok = true;
    for (int i = 0; i < frame_count; ++i) {
        ok &= render(fmt::format("{}/frame-{:02}.png", folder, i), frame_size, CAIRO_FORMAT_ARGB32,
                     [i](cairo_t* cr) { return draw_frame(cr, i); });
    }
    ok &= render(folder + "/Kuzo-About.png", about_size, CAIRO_FORMAT_ARGB32, draw_about);
    return ok ? 0 : 1;
}
