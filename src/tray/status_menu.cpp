/*
 * Puts the application in the menu bar and routes clicks on it. install_status_item stores the
 * button in the controller and build_status_menu stores the menu and its start and stop items; the
 * setters below and tray_clicked work on those shared members. Each of them checks for a null
 * member first, so a title change before or without installation is a silent no-op.
 */
#include "tray/status_menu.hpp"

#include <string>

namespace kuzo::tray {

appkit::Retained<appkit::MenuItem> menu_item(std::string_view title, const char* action, id target) {
    auto item = appkit::MenuItem::make(title, appkit::sel(action), "");
    item->set_target(target);
    return item;
}

appkit::Retained<appkit::StatusItem> install_status_item(Controller& controller) {
    auto item = appkit::StatusBar::system().status_item(appkit::status_item_length::variable);
    const appkit::Button button = item ? item->button() : appkit::Button();
    // Without a button the item goes back as it came and status_button stays unset, so later
    // status texts have nowhere to go.
    if (!button) return item;
    button.set_title("");
    button.set_tool_tip(std::string(display_name) + " · " + std::string(subtitle));
    controller.status_button = appkit::Retained<appkit::Button>::retain(button);
    button.set_target(controller.object());
    button.set_action(selector(Action::tray_clicked));
    // Both buttons fire on press, through one action; tray_clicked then reads the current event to
    // tell them apart.
    button.send_action_on(appkit::event_mask::left_mouse_down | appkit::event_mask::right_mouse_down);
    controller.set_status_text(title_idle);
    return item;
}

void build_status_menu(Controller& controller) {
    const id target = controller.object();
    auto menu = appkit::Menu::make(menu_title);
    auto start = menu_item(start_title_idle, selector(Action::start_pause), target);
    auto stop = menu_item("Стоп", selector(Action::stop), target);
    stop->set_enabled(true);

    menu->add_item(*start);
    menu->add_item(appkit::MenuItem::separator());
    menu->add_item(*menu_item("Статистика…", selector(Action::open_statistics), target));
    menu->add_item(*menu_item("Настройки…", selector(Action::open_settings), target));
    menu->add_item(appkit::MenuItem::separator());
    menu->add_item(*menu_item("О программе", selector(Action::about), target));
    menu->add_item(*menu_item("Выход", selector(Action::quit), target));

    // Moved only after the menu has taken its entries, because the locals are dereferenced above
    // and are empty from here on.
    controller.start_item = std::move(start);
    controller.stop_item = std::move(stop);
    controller.menu = std::move(menu);
}

void Controller::set_status_text(std::string_view text) {
    if (!status_button) return;
    // Any image is cleared so that the text alone represents the state.
    status_button->set_image(appkit::Image());
    status_button->set_title(text);
}

void Controller::set_start_title(std::string_view text) {
    if (start_item) start_item->set_title(text);
}

void Controller::set_stop_visible(bool visible) {
    if (!menu || !stop_item) return;
    const appkit::NSInteger index = menu->index_of_item(*stop_item);
    if (!visible) {
        if (index >= 0) menu->remove_item(*stop_item);
        return;
    }
    // Inserted only when absent, since AppKit rejects an item that is already in a menu. With the
    // start item at index 0 it lands at 1, ahead of the first separator.
    if (index < 0) {
        const appkit::NSInteger start_index = start_item ? menu->index_of_item(*start_item) : -1;
        menu->insert_item(*stop_item, start_index >= 0 ? start_index + 1 : 1);
    }
    stop_item->set_enabled(true);
}

void Controller::tray_clicked() {
    const appkit::Event event = appkit::Application::shared().current_event();
    if (!event) return;
    switch (event.type()) {
        case appkit::event_type::left_mouse_down:
        case appkit::event_type::left_mouse_up:
            if (menu && status_button) menu->pop_up(appkit::MenuItem(), appkit::NSPoint{0, 0}, *status_button);
            break;
        case appkit::event_type::right_mouse_down:
        case appkit::event_type::right_mouse_up:
            // A right click skips the menu altogether.
            open_statistics();
            break;
        default:
            break;
    }
}

}  // namespace kuzo::tray
