#include "tray/ui/window_slot.hpp"

#include <utility>

namespace kuzo::tray::ui {

void close_ordered_out(WindowSlot& slot) {
    // The local reference keeps the window alive until it is closed.
    const auto window = std::exchange(slot, {});
    if (!window) return;
    window->order_out(nullptr);
    window->close();
}

void close_only(WindowSlot& slot) {
    const auto window = std::exchange(slot, {});
    if (window) window->close();
}

void bring_forward(appkit::Window window) {
    window.make_key_and_order_front(nullptr);
    appkit::Application::shared().activate_ignoring_other_apps(true);
}

}  // namespace kuzo::tray::ui
