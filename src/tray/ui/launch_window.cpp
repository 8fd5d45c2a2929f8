/*
 * Plays the launch frames, one image file per tick, in a single borderless window. show() displays
 * frame 0 without advancing the counter, so the first tick sets frame 0 again and the 25th tick
 * closes the window. The counter is not reset, so one object plays the sequence once.
 */
#include "tray/ui/launch_window.hpp"

#include <fmt/core.h>

#include "tray/resources.hpp"

namespace kuzo::tray::ui {

// Zero-filled to two digits: 7 gives "frame-07.png".
std::string launch_frame_name(unsigned frame) { return fmt::format("frame-{:02}.png", frame); }

void LaunchWindow::show() {
    const auto image = load_resource_image(*app_, launch_frame_name(0), false);
    if (!image) return;
    const auto rect = appkit::make_rect(0, 0, launch_window_size, launch_window_size);
    auto window = appkit::Window::make(rect, appkit::style_mask::borderless, appkit::backing_store::buffered, false);
    window->set_released_when_closed(false);
    window->set_opaque(false);
    window->set_background_color(appkit::Color::clear());
    window->set_has_shadow(false);

    auto view = appkit::ImageView::make(rect);
    view->set_image(*image);
    window->content_view().add_subview(*view);

    window->center();
    window->set_alpha_value(1.0);
    // The application is not active, so only this brings the window forward.
    window->order_front_regardless();

    window_ = std::move(window);
    image_view_ = std::move(view);
}

void LaunchWindow::tick() {
    if (frame_ < launch_frame_count) {
        const auto image = load_resource_image(*app_, launch_frame_name(frame_), false);
        // A frame that fails to load leaves the previous one on view, and the count still
        // advances.
        if (image && image_view_) image_view_->set_image(*image);
        ++frame_;
        return;
    }
    close();
}

void LaunchWindow::close() {
    close_ordered_out(window_);
    image_view_.reset();
}

}  // namespace kuzo::tray::ui
