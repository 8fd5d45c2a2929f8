#pragma once

// The dark theme's drawing helpers, shared by the result popup and the
// statistics window.

#include <cstdint>
#include <string>
#include <string_view>

#include "appkit/objects.hpp"

namespace kuzo::tray::ui {

// Shown at the top right of the statistics window and in the about panel.
inline constexpr std::string_view product_tagline = "ГЛУБОКАЯ ОЧИСТКА БЕЗ РИСКА";

struct LabelStyle {
    double size = 13.0;
    bool bold = false;
    bool muted = false;
};

namespace colors {
inline constexpr appkit::Rgba label_normal{1.0, 1.0, 1.0, 1.0};
inline constexpr appkit::Rgba label_muted{0.56, 0.72, 0.82, 1.0};
inline constexpr appkit::Rgba popup_background{0.008, 0.035, 0.055, 0.985};
inline constexpr appkit::Rgba card_background{0.025, 0.085, 0.125, 0.92};
inline constexpr appkit::Rgba bar_track{0.18, 0.3, 0.38, 0.4};
inline constexpr appkit::Rgba button_background{0.055, 0.22, 0.3, 0.96};
inline constexpr appkit::Rgba button_border{0.1, 0.76, 1.0, 0.48};
}  // namespace colors

// The tone colour without its alpha: warning orange or normal cyan.
appkit::Rgba result_tone(bool warn, double alpha);
appkit::Color result_tone_color(bool warn, double alpha);

// A label from labelWithString: with that frame, the system font (bold or
// regular) and the muted or normal text colour, added to `parent`.
appkit::TextField statistics_label(appkit::View parent, std::string_view text, appkit::NSRect rect, LabelStyle style);

// A rounded card with a caption over a large value.
appkit::View result_make_card(appkit::View parent, appkit::NSRect rect, std::string_view caption,
                              std::string_view value, bool warn);

// A track and a fill of `fraction` (clamped to 0…1, NaN as 0) of its width, at least 2 points.
void result_make_bar(appkit::View parent, appkit::NSRect rect, bool warn, double fraction);

// A rounded, bordered push button that sends `action` to `target`.
appkit::Button result_make_button(appkit::View parent, id target, appkit::NSRect rect, std::string_view title,
                                  const char* action);

// 1023 B, 1.5 KB, 3.00 GB: steps of 1024, one decimal for KB and MB, two above.
std::string format_bytes(std::uint64_t bytes);

}  // namespace kuzo::tray::ui
