/*
 * Keeps the tray menu and its button in step with the engine's state. build() makes the items
 * once; the setters then retitle them or put the optional ones in and out of the menu, and each
 * setter does nothing until its menu, item or button exists. Positions are looked up among the
 * items present at the moment of insertion, because the check line at the top and the lines under
 * the start item shift everything below them. One of the two install functions supplies the
 * button, in a status item or in a small window, through attach_button().
 */
#include "tray/status_menu.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "appkit/menu_panel.hpp"
#include "tray/actions.hpp"

namespace kuzo::tray {

namespace {

constexpr appkit::NSSize status_window_size{64, 22};

}  // namespace

// The remainder makes every frame number valid: frame 10 gives index 2, "Kz ●".
// Controller::animation_tick wraps its counter at a literal 8, so a change in the number of titles
// must be made there too.
std::string_view running_title(unsigned frame) {
    static constexpr std::array<std::string_view, 8> titles{"Kz ·", "Kz •", "Kz ●", "Kz •",
                                                            "Kz ·", "Kz  ", "Kz ·", "Kz •"};
    return titles[frame % titles.size()];
}

// AppKit does not retain a menu item's target, so `target` has to outlive the item.
appkit::Retained<appkit::MenuItem> menu_item(std::string_view title, const char* action, id target) {
    auto item = appkit::MenuItem::make(title, appkit::sel(action), "");
    item->set_target(target);
    return item;
}

// Items whose title, state or place changes later are kept in members; the others are reached only
// through the menu. The undo item goes straight to its member and waits there for set_undo_item().
void StatusMenu::build(id target) {
    auto menu = appkit::Menu::make(menu_title);
    // Else AppKit would enable every item whose target answers, whatever set_enabled said.
    menu->set_autoenables_items(false);
    // It reads what a run has removed while the menu is open.
    menu->set_delegate(target);
    auto start = menu_item(start_title_idle, selector(Action::start_pause), target);
    auto stop = menu_item("Стоп", selector(Action::stop), target);
    stop->set_enabled(true);
    undo_item_ = menu_item(undo_item_title, selector(Action::undo_latest), target);

    // The menu starts as start 0, separator 1, statistics 2, settings 3, login 4, separator 5,
    // about 6, quit 7.
    menu->add_item(*start);
    menu->add_item(appkit::MenuItem::separator());
    menu->add_item(*menu_item("Статистика…", selector(Action::open_statistics), target));
    menu->add_item(*menu_item("Настройки…", selector(Action::open_settings), target));
    auto login = menu_item(login_item_title, selector(Action::toggle_login_item), target);
    menu->add_item(*login);
    menu->add_item(appkit::MenuItem::separator());
    menu->add_item(*menu_item("О программе", selector(Action::about), target));
    menu->add_item(*menu_item("Выход", selector(Action::quit), target));

    start_item_ = std::move(start);
    stop_item_ = std::move(stop);
    login_item_ = std::move(login);
    menu_ = std::move(menu);
}

void StatusMenu::attach_button(appkit::Button button, id target) {
    button.set_title("");
    button.set_tool_tip(std::string(display_name) + " · " + std::string(subtitle));
    button_ = appkit::Retained<appkit::Button>::retain(button);
    button.set_target(target);
    button.set_action(selector(Action::tray_clicked));
    // Buttons normally send their action on left mouse up alone; this mask lets a right click
    // reach the same action.
    button.send_action_on(appkit::event_mask::left_mouse_down | appkit::event_mask::right_mouse_down);
    // Has to follow the assignment of button_, since set_text() returns early without it.
    set_text(title_idle);
}

void StatusMenu::set_text(std::string_view text) {
    if (!button_) return;
    button_->set_image(appkit::Image());
    button_->set_title(text);
}

void StatusMenu::set_start_title(std::string_view text) {
    if (start_item_) start_item_->set_title(text);
}

// May be repeated with the same value: the index, negative when the item is absent, prevents a
// second insertion or removal. stop_item_ keeps the item alive while it is out of the menu. With
// the check line shown, start is at 2 and stop goes in at 3.
void StatusMenu::set_stop_visible(bool visible) {
    if (!menu_ || !stop_item_) return;
    const appkit::NSInteger index = menu_->index_of_item(*stop_item_);
    if (!visible) {
        if (index >= 0) menu_->remove_item(*stop_item_);
        return;
    }
    if (index < 0) {
        const appkit::NSInteger start_index = start_item_ ? menu_->index_of_item(*start_item_) : -1;
        menu_->insert_item(*stop_item_, start_index >= 0 ? start_index + 1 : 1);
    }
    stop_item_->set_enabled(true);
}

void StatusMenu::set_start_enabled(bool enabled) {
    if (start_item_) start_item_->set_enabled(enabled);
}

// `enabled` matters only together with `visible`. With start at 0, stop at 1 and a run line at 2,
// the item goes in at 3.
void StatusMenu::set_undo_item(bool visible, bool enabled) {
    if (!menu_ || !undo_item_) return;
    const appkit::NSInteger index = menu_->index_of_item(*undo_item_);
    if (!visible) {
        if (index >= 0) menu_->remove_item(*undo_item_);
        return;
    }
    if (index < 0)
        menu_->insert_item(*undo_item_,
                           index_after({&start_item_, &stop_item_, &run_line_.item, &settings_line_.item}));
    undo_item_->set_enabled(enabled);
}

// Callers check menu_ first, as it is used here unchecked. An item that was never made is skipped,
// and one outside the menu gives -1 and loses to the maximum.
appkit::NSInteger StatusMenu::index_after(
    std::initializer_list<const appkit::Retained<appkit::MenuItem>*> items) const {
    appkit::NSInteger last = -1;
    for (const auto* item : items) {
        if (*item) last = std::max(last, menu_->index_of_item(**item));
    }
    return last >= 0 ? last + 1 : 1;
}

// line.item is set exactly while line.text is not empty, so the text comparison also covers
// clearing a line that is already out. `index` is used only for a new item; a line already shown
// keeps its place.
void StatusMenu::set_line(Line& line, std::string_view text, appkit::NSInteger index) {
    if (!menu_ || text == line.text) return;
    line.text = text;
    if (text.empty()) {
        if (line.item) menu_->remove_item(*line.item);
        line.item = {};
    } else if (line.item) {
        line.item->set_title(text);
    } else {
        // No action: the line informs and cannot be chosen.
        line.item = appkit::MenuItem::make(text, nullptr, "");
        line.item->set_enabled(false);
        menu_->insert_item(*line.item, index);
    }
    appkit::refresh_menu_panel();
}

// The settings line is left out of the list on purpose of order: with start 0, stop 1 and settings
// 2, the run line goes in at 2 and pushes the settings line to 3.
void StatusMenu::set_run_line(std::string_view text) {
    if (menu_) set_line(run_line_, text, index_after({&start_item_, &stop_item_}));
}

void StatusMenu::set_settings_line(std::string_view text) {
    if (menu_) set_line(settings_line_, text, index_after({&start_item_, &stop_item_, &run_line_.item}));
}

void StatusMenu::set_check_line(std::string_view text) {
    if (!menu_ || text == check_text_) return;
    check_text_ = text;
    if (text.empty()) {
        if (check_item_) menu_->remove_item(*check_item_);
        if (check_separator_) menu_->remove_item(*check_separator_);
        check_item_ = {};
        check_separator_ = {};
        return;
    }
    // The line and its separator are made and dropped together, so check_item_ alone tells whether
    // both are in the menu.
    if (!check_item_) {
        // No action: the line informs and cannot be chosen.
        check_item_ = appkit::MenuItem::make(text, nullptr, "");
        check_item_->set_enabled(false);
        // Retained because clearing the line must later remove this very separator, not one of the
        // others.
        check_separator_ = appkit::Retained<appkit::MenuItem>::retain(appkit::MenuItem::separator());
        menu_->insert_item(*check_item_, 0);
        menu_->insert_item(*check_separator_, 1);
    }
    check_item_->set_title(text);
    appkit::refresh_menu_panel();
}

void StatusMenu::set_login_item_checked(bool checked) {
    if (login_item_) login_item_->set_state(checked ? appkit::control_state::on : appkit::control_state::off);
}

void StatusMenu::pop_up() const {
    // With no item to align, AppKit places the menu's top left corner at the given point of the
    // button.
    if (menu_ && button_) menu_->pop_up(appkit::MenuItem(), appkit::NSPoint{0, 0}, *button_);
}

// The result is empty when the bar gives no item; `status` then stays without a button.
appkit::Retained<appkit::StatusItem> install_status_item(StatusMenu& status, id target) {
    auto item = appkit::StatusBar::system().status_item(appkit::status_item_length::variable);
    const appkit::Button button = item ? item->button() : appkit::Button();
    if (button) status.attach_button(button, target);
    return item;
}

appkit::Retained<appkit::Window> install_status_window(StatusMenu& status, id target) {
    const appkit::Screen screen = appkit::Screen::main();
    const appkit::NSRect visible = screen ? screen.frame() : appkit::make_rect(0, 0, 1440, 900);
    const auto [width, height] = status_window_size;
    // `visible` is the screen's whole frame, and y grows upwards. At 1440 by 900 the origin is
    // 1440 - 64 - 8 = 1368 and 900 - 22 - 4 = 874.
    auto window =
        appkit::Window::make(appkit::make_rect(visible.origin.x + visible.size.width - width - 8,
                                               visible.origin.y + visible.size.height - height - 4, width, height),
                             appkit::style_mask::borderless, appkit::backing_store::buffered, false);
    // An AppKit window made in code releases itself on close by default, which would clash with
    // the Retained that owns it.
    window->set_released_when_closed(false);
    window->set_title(display_name);
    window->set_level(appkit::window_level::status);
    // Its right clicks open the statistics as the status item's do, not the context menu.
    const auto button = appkit::Button::make_answering_right_clicks(appkit::make_rect(0, 0, width, height));
    window->content_view().add_subview(*button);
    status.attach_button(*button, target);
    // The menu is the window's context menu: a menu set on the window itself would be drawn
    // as a menu bar inside it (GNUstep).
    if (status.menu()) window->content_view().set_menu(*status.menu());
    window->order_front_regardless();
    return window;
}

}  // namespace kuzo::tray
