// The launch animation's timer: one frame per tick, then the window goes.

#include "tray/controller.hpp"
#include "tray/resources.hpp"
#include "tray/ui/launch_window.hpp"

namespace kuzo::tray {

void Controller::launch_tick() {
    const unsigned frame = launch_frame;
    if (frame < ui::launch_frame_count) {
        const auto image = load_resource_image(ui::launch_frame_name(frame), false);
        if (image && launch_image_view) launch_image_view->set_image(*image);
        launch_frame = frame + 1;
        return;
    }
    close_ordered_out(launch_window);
    launch_image_view.reset();
}

}  // namespace kuzo::tray
