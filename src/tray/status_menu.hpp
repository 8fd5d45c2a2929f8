#pragma once

// The status item, its menu, and the titles that change while the engine runs.

#include <string_view>

#include "appkit/objects.hpp"
#include "tray/controller.hpp"

namespace kuzo::tray {

inline constexpr std::string_view display_name = "KUZO Cleaner";
inline constexpr std::string_view subtitle = "Deep macOS Cleanup";
inline constexpr std::string_view menu_title = "Kuzo-Cleaner";

// A new menu item with the title, the action, no key equivalent, and the
// controller as target.
appkit::Retained<appkit::MenuItem> menu_item(std::string_view title, const char* action, id target);

// Asks the system status bar for a variable-length item and sets its button
// up; fills `status_button`. The returned item keeps the button in the bar.
appkit::Retained<appkit::StatusItem> install_status_item(Controller& controller);

// Builds the status menu; fills `menu`, `start_item` and `stop_item` ("Стоп"
// is made but left out of the menu while no run exists).
void build_status_menu(Controller& controller);

}  // namespace kuzo::tray
