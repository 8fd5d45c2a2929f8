/*
 * Defines the slots and the ways to empty them. The closing functions take the reference out
 * first, so code that runs during the close already finds the slot empty.
 */
#include "tray/window_slots.hpp"

namespace kuzo::tray {

WindowSlot LAUNCH_WINDOW;
WindowSlot LAUNCH_IMAGE_VIEW;
WindowSlot RESULT_WINDOW;
WindowSlot STATISTICS_WINDOW;
WindowSlot ABOUT_WINDOW;
WindowSlot SETTINGS_WINDOW;

void close_ordered_out(WindowSlot& slot) {
    // The local reference keeps the window alive until it is closed.
    const auto window = slot.take();
    if (!window) return;
    const appkit::Window w(window.raw());
    w.order_out(nullptr);
    w.close();
}

void close_only(WindowSlot& slot) {
    const auto window = slot.take();
    if (!window) return;
    appkit::Window(window.raw()).close();
}

void close_all_windows() {
    for (WindowSlot* slot : {&LAUNCH_WINDOW, &RESULT_WINDOW, &ABOUT_WINDOW}) close_ordered_out(*slot);
    for (WindowSlot* slot : {&STATISTICS_WINDOW, &SETTINGS_WINDOW}) close_only(*slot);
    // A view has nothing to close; dropping the reference is enough.
    LAUNCH_IMAGE_VIEW.take();
}

// Discarding what take() returns releases it. No close is sent, unlike in close_all_windows.
void clear_window_slots() {
    for (WindowSlot* slot : {&LAUNCH_WINDOW, &LAUNCH_IMAGE_VIEW, &RESULT_WINDOW, &STATISTICS_WINDOW, &ABOUT_WINDOW,
                             &SETTINGS_WINDOW}) {
        slot->take();
    }
}

}  // namespace kuzo::tray
