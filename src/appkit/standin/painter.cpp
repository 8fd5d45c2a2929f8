// Draws stand-in views, their text and their images onto a cairo surface.

#include "appkit/standin/painter.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

namespace kuzo::appkit::standin::drawing {

namespace {

using FontMap = std::unique_ptr<PangoFontMap, decltype(&g_object_unref)>;
using Context = std::unique_ptr<PangoContext, decltype(&g_object_unref)>;

// One Pango context for every picture: points map to pixels one to one, as
// on a 72 dpi screen, and metrics are not hinted, so that widths are the same
// at every scale.
PangoContext* pango_context() {
    // The map and the context are made on the first call and deliberately never freed, so no
    // destructor runs on them at exit. The map comes first because the context is created from it.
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
        // The context keeps its own copy of the options, so this one can go at once.
        cairo_font_options_destroy(options);
        return made;
    }();
    return context->get();
}

}  // namespace

// Used for measuring as well as drawing, so a measured width is the width that gets drawn. The
// returned Layout owns the Pango object and releases it.
Layout make_layout(const std::string& content, FontInfo font) {
    Layout layout(pango_layout_new(pango_context()), &g_object_unref);
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, font_family);
    pango_font_description_set_weight(description, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    // Pango counts sizes in units of 1/1024 point: 13 points become 13312. Rounding keeps
    // fractional sizes from being cut down by the cast.
    pango_font_description_set_size(description, static_cast<int>(std::lround(font.size * PANGO_SCALE)));
    pango_layout_set_font_description(layout.get(), description);
    pango_font_description_free(description);
    pango_layout_set_text(layout.get(), content.c_str(), static_cast<int>(content.size()));
    return layout;
}

std::pair<double, double> layout_size(PangoLayout* layout) {
    // The logical rectangle covers the advance widths and the full line height, not just the inked
    // pixels. Trailing spaces therefore count, and the height does not depend on which letters the
    // text contains.
    PangoRectangle logical{};
    pango_layout_get_extents(layout, nullptr, &logical);
    return {static_cast<double>(logical.width) / PANGO_SCALE, static_cast<double>(logical.height) / PANGO_SCALE};
}

// Adds the outline to the current path and paints nothing; the caller fills, strokes or clips it.
void Painter::rounded_rect(double x, double y, double w, double h, double r) const {
    // The radius may be at most half the shorter side, or opposite corners would overlap. A bar of
    // 100 by 6 with radius 10 gets 3, which makes its ends half circles.
    r = std::clamp(r, 0.0, std::min(w, h) / 2.0);
    if (r <= 0.0) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    // Starts afresh, so that no line runs from an earlier current point to the first arc. The arcs
    // then go clockwise from the top right corner, and cairo joins them with the straight sides.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

double Painter::text(const std::string& content, FontInfo font, const Rgba& c, double x, double y, double w, double h,
                     Align align, bool center_vertically) {
    // Set before the early returns, so record() never picks up the position of an earlier text.
    last_left = x;
    if (content.empty()) {
        return 0.0;
    }
    Layout layout = make_layout(content, font);
    // Both counters are raised before the width is checked, so a text that gets no room is still
    // counted.
    stats.unknown_glyphs += pango_layout_get_unknown_glyphs_count(layout.get());
    ++stats.texts_drawn;
    const auto [text_w, text_h] = layout_size(layout.get());
    if (w <= 0.0) {
        return text_w;
    }
    // A text of 60 points centred in a box of 92 starts 16 points in. If it is wider than the box,
    // left falls before x and the clip cuts both ends alike.
    const double left = align == Align::center ? x + (w - text_w) / 2.0 : x;
    last_left = left;
    const double top = center_vertically ? y + (h - text_h) / 2.0 : y;
    // A clip can be narrowed but not widened again, so it is set between save and restore to spare
    // whatever is drawn next.
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    color(c);
    cairo_move_to(cr, left, top);
    pango_cairo_show_layout(cr, layout.get());
    cairo_restore(cr);
    return text_w;
}

// Call this right after the text() that drew the content, because last_left holds the start of the
// latest text alone. width is the natural width and available the room, so a reader of the stats
// can tell when a text was cut.
void Painter::record(id view, const ViewState& state, const std::string& content, FontInfo font, double width,
                     double available, bool label, bool check_box, const Rgba& ink, const Rgba& backdrop) {
    if (content.empty()) {
        return;
    }
    stats.texts.push_back(DrawnText{view, class_name(view), content, font, state.frame, width, available, label,
                                    check_box, last_left, ink, backdrop});
}

void Painter::image(id image_object, double w, double h) const {
    auto* image = state_as<ImageState>(image_object);
    // Ruling out sizes of zero here also keeps the divisions below valid.
    if (image == nullptr || image->surface == nullptr || image->info.pixel_width <= 0 ||
        image->info.pixel_height <= 0) {
        return;
    }
    const double iw = image->info.pixel_width;
    const double ih = image->info.pixel_height;
    // The limit of 1.0 means an image is never enlarged. One of 64 by 32 pixels in a 32 by 32 view
    // gets 0.5, is drawn 32 by 16 and sits 8 points from the top.
    const double scale = std::min({1.0, w / iw, h / ih});
    cairo_save(cr);
    // The offset is in view points, so it has to be applied before the scale.
    cairo_translate(cr, (w - iw * scale) / 2.0, (h - ih * scale) / 2.0);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, image->surface, 0, 0);
    // The filter belongs to the current source pattern, so it can be set only after the surface
    // has become the source.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
}

void Painter::text_field(id view, const TextFieldState& field, double w, double h, const Rgba& backdrop) {
    Rgba behind = backdrop;
    if (field.draws_background && field.background_color) {
        behind = *field.background_color;
        // A field with a layer follows that layer's corner radius, so its background does not
        // stick out past the rounded corners.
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
        // A line one point wide is centred on its path. Moving the path in by half a point keeps
        // the whole line inside the view and on full pixels at scale 1.
        cairo_rectangle(cr, 0.5, 0.5, w - 1.0, h - 1.0);
        cairo_stroke(cr);
    }
    const FontInfo font = field.font.value_or(FontInfo{default_font_size, false});
    // A label's text may use its whole frame, and the two points of slack
    // the overflow check allows, so what passes the check shows whole.
    const double inset = field.is_label ? 0.0 : (field.bezeled ? 4.0 : 2.0);
    // For a width of 100 the room is 102 for a label, 92 for a bezeled field and 96 for a plain
    // one. record() below is given the label's true width without the slack.
    const double room = field.is_label ? w + 2.0 : w - 2 * inset;
    const Rgba ink = field.text_color.value_or(default_text);
    // Labels start at the top of their frame; other fields centre their line vertically.
    const double width = text(field.text, font, ink, inset, 0, room, h, Align::left, !field.is_label);
    record(view, field, field.text, font, width, field.is_label ? w : w - 2 * inset, field.is_label, false, ink,
           behind);
}

void Painter::button(id view, const ButtonState& button, double w, double h, const Rgba& backdrop) {
    const FontInfo font = button.font.value_or(FontInfo{default_font_size, false});
    std::optional<Rgba> title_color;
    // A plain title is centred by the push button; an attributed one follows its own paragraph style.
    Align title_align = Align::center;
    // The attributed title supplies colour and alignment alone; the characters drawn come from
    // button.text. If it sets no foreground, the ink is chosen from what lies behind the title.
    if (auto* title = state_as<AttributedStringState>(button.attributed_title.raw())) {
        title_color = title->foreground;
        if (title->alignment != text_alignment::center) title_align = Align::left;
    }
    const double fade = button.enabled ? 1.0 : 0.6;
    if (button.button_type == button_type::check_box) {
        const double box = 14.0;
        // The box is centred in the height: a view 18 points high puts it 2 points from the top.
        const double top = (h - box) / 2.0;
        const bool on = button.state == control_state::on;
        const Rgba tint = button.content_tint.value_or(accent);
        const Rgba off_fill = is_dark(backdrop) ? Rgba{1, 1, 1, 0.12} : Rgba{1, 1, 1, 1};
        rounded_rect(2.5, top + 0.5, box - 1.0, box - 1.0, 3.0);
        color(on ? Rgba{tint.red, tint.green, tint.blue, tint.alpha * fade} : off_fill);
        // Preserving the path lets the stroke below outline the same shape without building it
        // again.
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
        const Rgba ink = title_color.value_or(is_dark(backdrop) ? light_text : default_text);
        // The box ends 16 points from the left, so a title at 22 leaves a gap of 6 points.
        const double width =
            text(button.text, font, ink, check_box_title_offset, 0, w - check_box_title_offset, h, Align::left, true);
        record(view, button, button.text, font, width, w - check_box_title_offset, false, true, ink, backdrop);
        return;
    }
    // behind becomes the colour the title really lies on: the layer's background, which draw_view
    // has already painted, the bezel drawn here, or else the unchanged backdrop.
    Rgba behind = backdrop;
    if (const auto* layer = state_as<LayerState>(button.layer.raw()); layer != nullptr && layer->info.background) {
        behind = *layer->info.background;
    } else if (!button.status_bar_button && button.bordered) {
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
    // The image goes over the bezel and under the title.
    if (button.image) {
        image(button.image.raw(), w, h);
    }
    // On the accent colour the brightness is 0.587 * 0.48 + 0.114, about 0.40. That is below 0.5
    // and counts as dark, so a default button gets light text.
    const Rgba ink = title_color.value_or(is_dark(behind) ? light_text : default_text);
    const double width = text(button.text, font, ink, 4.0, 0, w - 8.0, h, title_align, true);
    record(view, button, button.text, font, width, w - 8.0, false, false, ink, behind);
}

void Painter::progress(const ProgressState& bar, double w, double h, const Rgba& backdrop) const {
    // The track is at most 6 points thick and centred: a height of 20 puts it 7 points down.
    const double thickness = std::min(h, 6.0);
    const double top = (h - thickness) / 2.0;
    rounded_rect(0, top, w, thickness, thickness / 2.0);
    color(is_dark(backdrop) ? Rgba{1, 1, 1, 0.16} : Rgba{0.82, 0.82, 0.82, 1.0});
    cairo_fill(cr);
    // An indeterminate bar has no value to show and is drawn with a fixed 35 percent.
    double fraction = 0.35;
    if (!bar.indeterminate) {
        const double span = bar.max_value - bar.min_value;
        // An empty or reversed range counts as no progress, which also avoids dividing by zero.
        // With a range of 0 to 200, a value of 50 gives 0.25.
        fraction = span > 0.0 ? (bar.value - bar.min_value) / span : 0.0;
        // NaN has to be caught separately, because clamp would pass it through.
        fraction = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    }
    if (fraction > 0.0) {
        // The filled part is never shorter than it is thick, so a tiny fraction still shows as a
        // full round dot: 1 percent of 200 points is 2, widened to 6.
        rounded_rect(0, top, std::max(w * fraction, thickness), thickness, thickness / 2.0);
        color(accent);
        cairo_fill(cr);
    }
}

// Paints the view's layer, then its own content, then its subviews in order with later ones on
// top, and finally the border. Subviews are drawn recursively in this view's coordinates, with its
// height as their parent height.
void Painter::draw_view(id view_object, double parent_height, Rgba backdrop, NSPoint scrolled) {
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
    // Frames count from the bottom left and cairo from the top left. In a parent 100 points high,
    // a view at y 10 with height 20 starts 70 points from the top.
    cairo_translate(cr, f.origin.x, parent_height - f.origin.y - h);

    const LayerState* layer = view->wants_layer || view->layer ? state_as<LayerState>(view->layer.raw()) : nullptr;
    const bool is_button = dynamic_cast<const ButtonState*>(view) != nullptr;
    if (layer != nullptr && layer->info.background) {
        rounded_rect(0, 0, w, h, layer->info.corner_radius);
        color(*layer->info.background);
        cairo_fill(cr);
        // A background that is mostly transparent does not replace the backdrop, so text colours
        // are still chosen from the colour beneath it.
        if (layer->info.background->alpha > 0.5) {
            backdrop = *layer->info.background;
        }
    }
    // This second save limits the layer's clip to the content and subviews. It is undone before
    // the border is drawn, while the outer save keeps the translation until the end.
    cairo_save(cr);
    if (layer != nullptr && layer->info.masks_to_bounds) {
        rounded_rect(0, 0, w, h, layer->info.corner_radius);
        cairo_clip(cr);
    }

    if (auto* field = dynamic_cast<const TextFieldState*>(view)) {
        text_field(view_object, *field, w, h, backdrop);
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
        // Cuts the document off at the scroll view's edges. For a grown scroll view, w and h are
        // already the enlarged size.
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_clip(cr);
    }

    auto* scroll = dynamic_cast<const ScrollViewState*>(view);
    for (const auto& child : view->subviews) {
        // A scroll view grown to its whole document shows all of it.
        const bool document = scroll != nullptr && child.raw() == scroll->document && !grown.contains(view_object);
        // Only the document is shifted by the scroll position; other subviews, such as scroll
        // bars, would stay in place.
        draw_view(child.raw(), h, backdrop, document ? scroll->visible_origin : NSPoint{});
    }
    cairo_restore(cr);

    // A layer's border lies over its content.
    if (layer != nullptr && layer->info.border_width > 0.0 && layer->info.border_color) {
        const double bw = layer->info.border_width;
        // The stroke is centred on its path, so the path moves in by half the border width. With a
        // border of 2 on a width of 100 it runs from 1 to 99 and the line covers 0 to 100. The
        // smaller radius keeps the outer edge in line with the layer's corners.
        rounded_rect(bw / 2, bw / 2, w - bw, h - bw, std::max(0.0, layer->info.corner_radius - bw / 2));
        color(*layer->info.border_color);
        cairo_set_line_width(cr, bw);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

void Painter::title_bar(const WindowInfo& info, double w) {
    const Rgba lights[] = {{1.0, 0.37, 0.34, 1.0}, {1.0, 0.74, 0.18, 1.0}, {0.16, 0.79, 0.25, 1.0}};
    // The order must match lights, because one index reads both arrays.
    const bool enabled[] = {(info.style_mask & style_mask::closable) != 0,
                            (info.style_mask & style_mask::miniaturizable) != 0,
                            (info.style_mask & style_mask::resizable) != 0};
    for (int i = 0; i < 3; ++i) {
        // The circles are centred at 20, 40 and 60 points, so the last one ends at 66, clear of
        // the title's box.
        cairo_arc(cr, 20.0 + 20.0 * i, title_bar_height / 2.0, 6.0, 0, 2 * M_PI);
        color(enabled[i] ? lights[i] : Rgba{0.6, 0.6, 0.6, 0.6});
        cairo_fill(cr);
    }
    const bool dark = info.background && is_dark(*info.background);
    // Leaving 80 points free on both sides centres the title on the window, not on the space
    // beside the buttons. At a width of 160 or less no room remains and text() draws nothing.
    text(info.title, FontInfo{13.0, true}, dark ? Rgba{0.9, 0.9, 0.9, 1.0} : default_text, 80.0, 0, w - 160.0,
         title_bar_height, Align::center, true);
}

}  // namespace kuzo::appkit::standin::drawing
