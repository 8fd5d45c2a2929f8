#pragma once

// The borderless window that plays the 24 launch frames once at start-up.

#include <string>

namespace kuzo::tray::ui {

inline constexpr unsigned launch_frame_count = 24;
inline constexpr double launch_window_size = 680.0;

// "frame-00.png" … "frame-23.png".
std::string launch_frame_name(unsigned frame);

// Shows the first frame in a centred borderless window and fills LAUNCH_WINDOW
// and LAUNCH_IMAGE_VIEW; shows nothing when the first frame does not load.
void show_launch_window();

}  // namespace kuzo::tray::ui
