#pragma once

// The borderless window that plays the 24 launch frames once at start-up.

#include <string>

#include "appkit/objects.hpp"

namespace kuzo::tray::ui {

inline constexpr unsigned launch_frame_count = 24;
inline constexpr double launch_window_size = 680.0;

// "frame-00.png" … "frame-23.png".
std::string launch_frame_name(unsigned frame);

struct LaunchWindow {
    appkit::Retained<appkit::Window> window;
    appkit::Retained<appkit::ImageView> image_view;  // the frame shown
};

// Shows the first frame in a centred borderless window; shows nothing and
// returns empty references when the first frame does not load.
LaunchWindow show_launch_window();

}  // namespace kuzo::tray::ui
