// "О программе" and its "Готово": the about window comes back as it was until closed.

#include "tray/controller.hpp"
#include "tray/ui/about_window.hpp"
#include "tray/window_slots.hpp"

namespace kuzo::tray {

void Controller::about() {
    // A title-bar close leaves the slot full: the same window comes back.
    if (!ABOUT_WINDOW.empty()) {
        appkit::Window(ABOUT_WINDOW.get().get()).make_key_and_order_front(nullptr);
        appkit::Application::shared().activate_ignoring_other_apps(true);
        return;
    }
    auto window = ui::make_about_window(object_);
    window->make_key_and_order_front(nullptr);
    appkit::Application::shared().activate_ignoring_other_apps(true);
    ABOUT_WINDOW.store(std::move(window));
}

void Controller::close_about() { close_ordered_out(ABOUT_WINDOW); }

}  // namespace kuzo::tray
