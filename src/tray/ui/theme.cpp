/*
 * Creates the theme's labels, cards, bars and buttons as AppKit views and adds each to the parent
 * passed in, which then keeps it alive. Cards, bars and buttons get their look from a backing
 * layer obtained through layered(), and cards reuse statistics_label for their text. The warn flag
 * selects the tone of card borders and bar fills. The byte formatter is plain text work and
 * touches no view.
 */
#include "tray/ui/theme.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace kuzo::tray::ui {

using appkit::NSRect;

namespace {

// The order matters: before wantsLayer is set a view may have no layer, and settings sent to nil
// vanish without an error.
appkit::Layer layered(appkit::View view) {
    view.set_wants_layer(true);
    return view.layer();
}

}  // namespace

appkit::Rgba result_tone(bool warn, double alpha) {
    return warn ? appkit::Rgba{1.0, 0.62, 0.16, alpha} : appkit::Rgba{0.08, 0.8, 1.0, alpha};
}

appkit::Color result_tone_color(bool warn, double alpha) { return appkit::Color::calibrated(result_tone(warn, alpha)); }

// The text is not measured: the frame stays as given, so the caller must leave enough room.
appkit::TextField statistics_label(appkit::View parent, std::string_view text, NSRect rect, LabelStyle style) {
    const appkit::TextField label = appkit::TextField::label(text);
    label.set_frame(rect);
    label.set_font(style.bold ? appkit::Font::bold_system(style.size) : appkit::Font::system(style.size));
    label.set_text_color(appkit::Color::calibrated(style.muted ? colors::label_muted : colors::label_normal));
    parent.add_subview(label);
    return label;
}

appkit::View result_make_card(appkit::View parent, NSRect rect, std::string_view caption, std::string_view value,
                              bool warn) {
    const auto card = appkit::View::make(rect);
    const appkit::Layer layer = layered(*card);
    layer.set_background_color(appkit::Color::calibrated(colors::card_background));
    layer.set_border_color(result_tone_color(warn, 0.24));
    layer.set_border_width(1.0);
    layer.set_corner_radius(15.0);
    // Leaves 14 points on each side: a card 120 wide gets labels 92 wide. The caption reaches up
    // to y 62, so a card has to be taller than that.
    const double inner = rect.size.width - 28.0;
    statistics_label(*card, caption, appkit::make_rect(14, 46, inner, 16), {9.5, true, true});
    statistics_label(*card, value, appkit::make_rect(14, 12, inner, 30), {20.0, true, false});
    parent.add_subview(*card);
    return *card;
}

// Track and fill are siblings in the parent with the same origin; the fill is added second so that
// it is drawn over the track.
void result_make_bar(appkit::View parent, NSRect rect, bool warn, double fraction) {
    // NaN is tested first because std::clamp's comparisons are all false for it and would pass it
    // through.
    const double f = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    const auto track = appkit::View::make(rect);
    const appkit::Layer track_layer = layered(*track);
    track_layer.set_background_color(appkit::Color::calibrated(colors::bar_track));
    track_layer.set_corner_radius(3.0);
    parent.add_subview(*track);

    NSRect filled = rect;
    // Keeps a sliver visible: 0.004 of 200 points is 0.8, which becomes 2. A fraction of 0 also
    // shows 2 points.
    filled.size.width = std::max(f * rect.size.width, 2.0);
    const auto fill = appkit::View::make(filled);
    const appkit::Layer fill_layer = layered(*fill);
    fill_layer.set_background_color(result_tone_color(warn, 0.96));
    fill_layer.set_corner_radius(3.0);
    parent.add_subview(*fill);
}

appkit::Button result_make_button(appkit::View parent, id target, NSRect rect, std::string_view title,
                                  const char* action) {
    const auto button = appkit::Button::make(rect);
    button->set_title(title);
    button->set_bezel_style(appkit::bezel_style::rounded);
    button->set_action(action);
    // A control does not retain its target, so the target must outlive the button.
    button->set_target(target);
    const appkit::Layer layer = layered(*button);
    layer.set_background_color(appkit::Color::calibrated(colors::button_background));
    layer.set_border_color(appkit::Color::calibrated(colors::button_border));
    layer.set_border_width(1.0);
    layer.set_corner_radius(10.0);
    parent.add_subview(*button);
    return *button;
}

// Uses the same thresholds and decimals as human_bytes in statistics.cpp, with Latin units; a
// change to one does not reach the other. 5242880 bytes give 5.0 MB.
std::string format_bytes(std::uint64_t bytes) {
    constexpr double kib = 1024.0;
    const auto n = static_cast<double>(bytes);
    if (bytes < (1ULL << 10)) return fmt::format("{} B", bytes);
    if (bytes < (1ULL << 20)) return fmt::format("{:.1f} KB", n / kib);
    if (bytes < (1ULL << 30)) return fmt::format("{:.1f} MB", n / (kib * kib));
    if (bytes < (1ULL << 40)) return fmt::format("{:.2f} GB", n / (kib * kib * kib));
    return fmt::format("{:.2f} TB", n / (kib * kib * kib * kib));
}

}  // namespace kuzo::tray::ui
