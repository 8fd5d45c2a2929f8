// "О программе" and its "Готово": the about window comes back as it was until closed.

#include "tray/controller.hpp"
#include "tray/ui/about_window.hpp"

namespace kuzo::tray {

void Controller::about() {
    // A title-bar close leaves the field full: the same window comes back.
    if (about_window) {
        bring_forward(*about_window);
        return;
    }
    auto window = ui::make_about_window(object_);
    bring_forward(*window);
    about_window = std::move(window);
}

void Controller::close_about() { close_ordered_out(about_window); }

}  // namespace kuzo::tray
