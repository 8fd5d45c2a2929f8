#pragma once

// The borderless window that plays the 24 launch frames once at start-up.

#include <string>

#include "appkit/objects.hpp"
#include "tray/app_paths.hpp"
#include "tray/ui/window_slot.hpp"

namespace kuzo::tray::ui {

inline constexpr unsigned launch_frame_count = 24;
inline constexpr double launch_window_size = 680.0;

// "frame-00.png" … "frame-23.png".
std::string launch_frame_name(unsigned frame);

class LaunchWindow {
public:
    // The frames are the bundle's of `app`.
    explicit LaunchWindow(const AppLocation& app) : app_(&app) {}

    // Shows the first frame in a centred borderless window; shows nothing when it
    // does not load.
    void show();
    // One frame per tick; the tick after the last frame closes the window.
    void tick();
    void close();

    // The ticks so far, up to launch_frame_count (they count on without a window).
    unsigned frame() const { return frame_; }
    const WindowSlot& window() const { return window_; }
    const appkit::Retained<appkit::ImageView>& image_view() const { return image_view_; }

private:
    const AppLocation* app_;
    WindowSlot window_;
    appkit::Retained<appkit::ImageView> image_view_;  // the frame shown
    unsigned frame_ = 0;
};

}  // namespace kuzo::tray::ui
