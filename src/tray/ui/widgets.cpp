/*
 * Builds the styled AppKit widgets that the windows are composed of. Each builder creates a view,
 * colours it from the palette, adds it to the parent and returns a plain handle, except level_bar,
 * which returns nothing. Card, panel, bar and button take their backing layer through one helper,
 * and colours pass as Rgba values until `color` turns them into AppKit objects.
 */
#include "tray/ui/widgets.hpp"

#include <algorithm>
#include <cmath>

namespace kuzo::tray::ui {

using appkit::NSRect;

namespace palette {

appkit::Rgba accent(double alpha) { return {0.08, 0.8, 1.0, alpha}; }
appkit::Rgba warning(double alpha) { return {1.0, 0.62, 0.16, alpha}; }
appkit::Rgba tone(bool warn, double alpha) { return warn ? warning(alpha) : accent(alpha); }
appkit::Color color(appkit::Rgba rgba) { return appkit::Color::calibrated(rgba); }

}  // namespace palette

namespace {

using palette::color;

// The order matters: a view has no layer of its own to return until it has been asked to want one.
// The result can still be empty on a platform without layers, which `button` tests for.
appkit::Layer layered(appkit::View view) {
    view.set_wants_layer(true);
    return view.layer();
}

appkit::Rgba text_color(TextTone tone) {
    switch (tone) {
        case TextTone::muted: return palette::text_muted;
        case TextTone::body: return palette::text_body;
        // Leaves the switch for the return below. With no default case, the compiler can warn when
        // a new tone is added but not handled.
        case TextTone::normal: break;
    }
    return palette::text;
}

}  // namespace

appkit::TextField label(appkit::View parent, std::string_view text, NSRect rect, LabelStyle style) {
    const appkit::TextField field = appkit::TextField::label(text);
    field.set_frame(rect);
    field.set_font(style.bold ? appkit::Font::bold_system(style.size) : appkit::Font::system(style.size));
    field.set_text_color(color(text_color(style.tone)));
    parent.add_subview(field);
    return field;
}

appkit::View card(appkit::View parent, NSRect rect, std::string_view caption, std::string_view value, bool warn) {
    const auto view = appkit::View::make(rect);
    const appkit::Layer layer = layered(*view);
    layer.set_background_color(color(palette::card_background));
    layer.set_border_color(color(palette::tone(warn, 0.24)));
    layer.set_border_width(1.0);
    layer.set_corner_radius(15.0);
    // Leaves a margin of 14 points on both sides: a card 260 wide gives its labels 232.
    const double inner = rect.size.width - 28.0;
    label(*view, caption, appkit::make_rect(14, 46, inner, 16), {9.5, true, TextTone::muted});
    label(*view, value, appkit::make_rect(14, 12, inner, 30), {20.0, true, TextTone::normal});
    // Must come before the return: the local owner lets go at the end of the scope, and from then
    // on the parent's reference keeps the returned view alive.
    parent.add_subview(*view);
    return *view;
}

appkit::View panel(appkit::View parent, NSRect rect) {
    const auto view = appkit::View::make(rect);
    const appkit::Layer layer = layered(*view);
    layer.set_background_color(color(palette::card_background));
    layer.set_border_color(color(palette::accent(0.34)));
    layer.set_border_width(1.0);
    layer.set_corner_radius(20.0);
    parent.add_subview(*view);
    return *view;
}

void level_bar(appkit::View parent, NSRect rect, bool warn, double fraction) {
    // NaN has to be tested first, because clamp compares with it, finds nothing out of range and
    // would pass it on into the width.
    const double f = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    const auto track = appkit::View::make(rect);
    const appkit::Layer track_layer = layered(*track);
    track_layer.set_background_color(color(palette::bar_track));
    track_layer.set_corner_radius(3.0);
    // The track goes in before the fill. They are siblings in the parent's coordinates, and later
    // subviews are drawn on top, so the reverse order would hide the fill.
    parent.add_subview(*track);

    NSRect filled = rect;
    // A track 200 wide at 0.25 gets a fill of 50; at 0 the result is raised to 2, so a sliver of
    // colour stays visible.
    filled.size.width = std::max(f * rect.size.width, 2.0);
    const auto fill = appkit::View::make(filled);
    const appkit::Layer fill_layer = layered(*fill);
    fill_layer.set_background_color(color(palette::tone(warn, 0.96)));
    fill_layer.set_corner_radius(3.0);
    parent.add_subview(*fill);
}

appkit::ProgressIndicator progress_bar(appkit::View parent, NSRect rect, double value, double maximum) {
    const auto bar = appkit::ProgressIndicator::make(rect);
    bar->set_indeterminate(false);
    bar->set_min_value(0.0);
    // Keeps the range from collapsing when the caller's maximum is 0, as it is for a list with
    // nothing but zeros.
    bar->set_max_value(std::max(maximum, 1.0));
    bar->set_double_value(value);
    parent.add_subview(*bar);
    return *bar;
}

appkit::Button button(appkit::View parent, id target, NSRect rect, std::string_view title, const char* action) {
    const auto made = appkit::Button::make(rect);
    made->set_title(title);
    made->set_bezel_style(appkit::bezel_style::rounded);
    made->set_action(action);
    // AppKit controls do not retain their target, so whoever passes it must keep it alive as long
    // as the button can be pressed.
    made->set_target(target);
    made->set_content_tint_color(color(palette::text));
    const appkit::Layer layer = layered(*made);
    layer.set_background_color(color(palette::control_background));
    layer.set_border_color(color(palette::accent(0.5)));
    layer.set_border_width(1.0);
    layer.set_corner_radius(10.0);
    // Without layers (GNUstep) the title is drawn on the theme's light bezel, where white does not read.
    const appkit::Rgba ink = layer ? palette::text : palette::text_on_bezel;
    // Carries the colour and centring that the plain title cannot, so it is set last, over the
    // same text.
    made->set_attributed_title(*appkit::AttributedString::centred_with_color(title, color(ink)));
    parent.add_subview(*made);
    return *made;
}

void frame_content(appkit::View content, double corner_radius, double border_alpha) {
    const appkit::Layer layer = layered(content);
    layer.set_border_color(color(palette::accent(border_alpha)));
    layer.set_border_width(1.0);
    layer.set_corner_radius(corner_radius);
    // Clips the subviews to the rounded outline; without it, content reaching a corner would be
    // drawn square across the curve.
    layer.set_masks_to_bounds(true);
}

}  // namespace kuzo::tray::ui
