// Actions of the settings window, which is added in a later change. They are
// registered from the start so that every selector answers; until the window
// exists they only do what is safe without it.

#include "tray/controller.hpp"
#include "tray/window_slots.hpp"

namespace kuzo::tray {

// No settings window yet.
void Controller::open_settings() {}
void Controller::toggle_setting(id) {}
void Controller::age_changed(id) {}
void Controller::reset_defaults() {}
void Controller::close_settings() { close_only(SETTINGS_WINDOW); }

}  // namespace kuzo::tray
