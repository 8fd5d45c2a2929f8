#pragma once

// The dark look every window shares: one palette, and one builder for each kind of
// widget. Each builder adds its widget to `parent`, which keeps it alive.

#include <string_view>

#include "appkit/objects.hpp"

namespace kuzo::tray::ui {

// Shown at the top right of the statistics window and in the about panel.
inline constexpr std::string_view product_tagline = "ГЛУБОКАЯ ОЧИСТКА БЕЗ РИСКА";

namespace palette {
inline constexpr appkit::Rgba text{1.0, 1.0, 1.0, 1.0};
inline constexpr appkit::Rgba text_muted{0.56, 0.72, 0.82, 1.0};
inline constexpr appkit::Rgba text_body{0.72, 0.86, 0.94, 1.0};
// A push button's title where no layer darkens the button (the platform's light bezel).
inline constexpr appkit::Rgba text_on_bezel{0.02, 0.08, 0.12, 1.0};
inline constexpr appkit::Rgba window_background{0.01, 0.04, 0.064, 0.985};
inline constexpr appkit::Rgba document_background{0.01, 0.04, 0.064, 1.0};
inline constexpr appkit::Rgba card_background{0.025, 0.085, 0.125, 0.94};
inline constexpr appkit::Rgba control_background{0.05, 0.2, 0.28, 0.97};
inline constexpr appkit::Rgba field_background{0.025, 0.105, 0.145, 0.96};
inline constexpr appkit::Rgba bar_track{0.18, 0.3, 0.38, 0.4};

// The accent: cyan, or warning orange, at any opacity.
appkit::Rgba accent(double alpha);
appkit::Rgba warning(double alpha);
appkit::Rgba tone(bool warn, double alpha);
appkit::Color color(appkit::Rgba rgba);
}  // namespace palette

enum class TextTone { normal, muted, body };

struct LabelStyle {
    double size = 13.0;
    bool bold = false;
    TextTone tone = TextTone::normal;
};

// A label from labelWithString: with that frame, the system font and the tone's colour.
appkit::TextField label(appkit::View parent, std::string_view text, appkit::NSRect rect, LabelStyle style);

// A rounded card with a caption over a large value, bordered in the tone.
appkit::View card(appkit::View parent, appkit::NSRect rect, std::string_view caption, std::string_view value,
                  bool warn);

// A rounded, bordered panel with nothing in it.
appkit::View panel(appkit::View parent, appkit::NSRect rect);

// A drawn track with a fill of `fraction` (clamped to 0…1, NaN as 0) of its width, at least 2 points.
void level_bar(appkit::View parent, appkit::NSRect rect, bool warn, double fraction);

// A determinate progress indicator from 0 to max(maximum, 1) showing `value`.
appkit::ProgressIndicator progress_bar(appkit::View parent, appkit::NSRect rect, double value, double maximum);

// A rounded, bordered push button that sends `action` to `target`.
appkit::Button button(appkit::View parent, id target, appkit::NSRect rect, std::string_view title, const char* action);

// Round corners and a hairline accent border on a window's content view.
void frame_content(appkit::View content, double corner_radius, double border_alpha);

}  // namespace kuzo::tray::ui
