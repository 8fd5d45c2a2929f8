// Actions of the windows that are added in later changes: the result popup,
// the statistics and about windows. They are registered from the
// start so that every selector answers; until their windows exist they only
// do what is safe without them.

#include "tray/controller.hpp"
#include "tray/window_slots.hpp"

namespace kuzo::tray {

// The popup itself comes later; for now only the earlier popup is closed.
void Controller::open_result_popup(const history::CleanupResult&) { close_ordered_out(RESULT_WINDOW); }

void Controller::close_result_popup() {
    close_ordered_out(RESULT_WINDOW);
    set_status_text(title_idle);
}

// No statistics window yet.
void Controller::open_statistics() {}

// No about window yet.
void Controller::about() {}
void Controller::close_about() { close_ordered_out(ABOUT_WINDOW); }

}  // namespace kuzo::tray
