// Inspection and driving API over the stand-in world.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "appkit/runtime.hpp"
#include "appkit/standin/testing.hpp"
#include "appkit/standin/world.hpp"

namespace kuzo::appkit::standin {

namespace {

// Gives back a new NSEvent with nothing but its type filled in. Callers take over the reference
// with Strong::adopt, so the event goes away with the Strong that holds it.
id make_event(NSUInteger type) {
    id event = new_object("NSEvent");
    self_state<EventState>(event, nullptr).type = type;
    return event;
}

// Copies an item's fields into a plain record. When state_as finds no MenuItemState, every field
// but item keeps its default. enabled comes from can_be_chosen(), the same test choose_menu_item()
// applies, so the record and the driving call agree.
MenuItemInfo item_info(id item) {
    MenuItemInfo info;
    info.item = item;
    if (auto* state = state_as<MenuItemState>(item)) {
        info.title = state->title;
        info.action = selector_name(state->action);
        info.target = state->target;
        info.enabled = state->can_be_chosen();
        info.separator = state->separator;
        info.key_equivalent = state->key_equivalent;
        info.tag = state->tag;
        info.state = state->state;
    }
    return info;
}

}  // namespace

void reset() {
    install();
    auto& w = world();
    w.popup.reset();
    w.last_popup.reset();
    w.popup_count = 0;
    // Takes the front timer anew each time because invalidate changes the list. The loop ends only
    // if that message removes the timer from w.timers.
    while (!w.timers.empty()) {
        id timer = w.timers.front().raw();
        send<void>(timer, "invalidate");
    }
    w.timer_sequence = 0;
    w.current_event.reset();
    w.idle_event.reset();
    w.status_items.clear();
    w.items_without_button = false;
    w.layers = true;
    // A window retained elsewhere outlives the reset, so its flags are cleared while the list can
    // still reach it. Otherwise window_info() would go on reporting it as visible or key.
    for (id window : w.screen) {
        auto& info = self_state<WindowState>(window, nullptr).info;
        info.visible = false;
        info.key = false;
    }
    w.screen.clear();
    w.application.reset();
    w.status_bar.reset();
    w.main_screen.reset();
    // Drained after the world has dropped its own references, so anything autoreleased during the
    // steps above is released as well.
    drain_all_pools();
    w.clock = 0.0;
    w.image_loads = 0;
}

// ---- objects -------------------------------------------------------------------

std::size_t live_count(std::string_view class_name) {
    std::size_t count = 0;
    for (const auto& [object, state] : world().live) {
        // class_getName() gives a C string, but comparing it with a string_view compares the
        // characters. An instance of a subclass has another class name and is not counted.
        if (class_getName(object_getClass(object)) == class_name) {
            ++count;
        }
    }
    return count;
}

std::size_t live_count_total() { return world().live.size(); }

NSUInteger retain_count(id object) {
    State* state = state_of(object);
    return state == nullptr ? 0 : state->retain_count;
}

void drain_autorelease_pool() { drain_all_pools(); }

// ---- application -----------------------------------------------------------------

ApplicationInfo application() {
    // With no shared application the default record is returned, in which exists is false.
    if (auto* app = state_as<ApplicationState>(world().application.raw())) {
        return app->info;
    }
    return {};
}

// ---- status items and menus ----------------------------------------------------------

std::vector<StatusItemInfo> status_items() {
    std::vector<StatusItemInfo> out;
    for (id item : world().status_items) {
        auto& state = self_state<StatusItemState>(item, nullptr);
        StatusItemInfo info;
        info.item = item;
        info.length = state.length;
        info.button = state.button.raw();
        // A nil button skips this block, so title, image and action stay empty and the mask stays
        // 0, while item and length are still reported.
        if (auto* button = state_as<ButtonState>(info.button)) {
            info.title = button->text;
            info.tool_tip = button->tool_tip;
            info.image = button->image.raw();
            if (auto* image = state_as<ImageState>(info.image)) {
                info.image_path = image->info.path;
            }
            info.target = button->target;
            info.action = selector_name(button->action);
            info.send_action_mask = button->send_action_mask;
        }
        out.push_back(std::move(info));
    }
    return out;
}

// reset() sets the flag back to false, so a test has to call this after reset(), not before.
void set_status_items_without_button(bool flag) {
    install();
    world().items_without_button = flag;
}

void set_layers_available(bool flag) {
    install();
    world().layers = flag;
}

// The strings are copies, but the ids are bare pointers that retain nothing. They are good only
// while the menu and its items live.
MenuInfo menu_info(id menu) {
    MenuInfo info;
    info.menu = menu;
    if (auto* state = state_as<MenuState>(menu)) {
        info.title = state->title;
        for (const auto& item : state->items) {
            info.items.push_back(item_info(item.raw()));
        }
    }
    return info;
}

namespace {
// Reads the menu at the time of the call, not when it was popped up. If the app changes an item
// afterwards, last_popped_up_menu() shows the changed item.
std::optional<PopupInfo> popup_info(const std::optional<Popup>& popup) {
    if (!popup) {
        return std::nullopt;
    }
    return PopupInfo{menu_info(popup->menu.raw()), popup->positioning_item, popup->location, popup->view};
}
}  // namespace

std::optional<PopupInfo> popped_up_menu() { return popup_info(world().popup); }
std::optional<PopupInfo> last_popped_up_menu() { return popup_info(world().last_popup); }
void dismiss_menu() { close_popup(); }

int popup_count() { return world().popup_count; }

bool click_status_button(NSUInteger type, std::size_t item_index) {
    auto& w = world();
    if (item_index >= w.status_items.size()) {
        return false;
    }
    id button = self_state<StatusItemState>(w.status_items[item_index], nullptr).button.raw();
    auto* state = state_as<ButtonState>(button);
    // The type must be below 64 before the shift, since shifting a 64-bit value by 64 or more is
    // undefined. Type 1 tests bit 1 of the mask (value 2), type 3 tests bit 3 (value 8).
    if (state == nullptr || !state->enabled || type >= 64 || (state->send_action_mask & (1ULL << type)) == 0) {
        return false;
    }
    // The action may remove the status item, so the button, which is the sender, is held until the
    // call returns.
    Strong keep = hold(button);
    // Kept as a Strong because the next line replaces the event. Putting it back afterwards lets a
    // click made from inside another click's action leave the outer event in place.
    Strong previous = w.current_event;
    w.current_event = Strong::adopt(Object(make_event(type)));
    const bool sent = send_action(state->action, state->target, button);
    w.current_event = previous;
    return sent;
}

// Records the bare type as well as a ready event object. A click replaces only current_event while
// its action runs, so idle_event keeps the type set here.
void set_current_event(std::optional<NSUInteger> type) {
    install();
    auto& w = world();
    w.idle_event = type;
    w.current_event = type ? Strong::adopt(Object(make_event(*type))) : Strong();
}

bool choose_menu_item(id item) {
    auto& w = world();
    if (!w.popup) {
        return false;
    }
    const auto& items = self_state<MenuState>(w.popup->menu.raw(), nullptr).items;
    // Items are matched by identity and only in the open menu's own list; an item inside a submenu
    // is not found.
    if (std::none_of(items.begin(), items.end(), [&](const Strong& i) { return i.raw() == item; })) {
        return false;
    }
    auto* state = state_as<MenuItemState>(item);
    if (state == nullptr || !state->can_be_chosen()) {
        return false;
    }
    // Held before the menu closes, because the closing menu may be the last owner of the item and
    // state points into it. Closing comes first so that the action already runs without this menu
    // open.
    Strong keep = hold(item);
    close_popup();
    return send_action(state->action, state->target, item);
}

// The first item with this title decides. If it is disabled the result is false, even when a later
// item has the same title and is enabled.
bool choose_menu_item(std::string_view title) {
    auto popup = popped_up_menu();
    if (!popup) {
        return false;
    }
    for (const auto& item : popup->menu.items) {
        if (!item.separator && item.title == title) {
            return choose_menu_item(item.item);
        }
    }
    return false;
}

bool press_button(id control) {
    auto* state = state_as<ControlState>(control);
    if (state == nullptr || !state->enabled) {
        return false;
    }
    Strong keep = hold(control);
    if (auto* button = dynamic_cast<ButtonState*>(state);
        button != nullptr &&
        (button->button_type == button_type::check_box || button->button_type == button_type::toggle)) {
        // Anything other than on, a mixed state included, becomes on. The flip comes before the
        // action so that the handler reads the new state, and it stays even when send_action()
        // returns false.
        button->state = button->state == control_state::on ? control_state::off : control_state::on;
    }
    return send_action(state->action, state->target, control);
}

namespace {

// Tests the view itself before its subviews, so an outer match wins over an inner one. A disabled
// button is passed over, and the search goes on below and after it.
id button_with_key_equivalent(id view, std::string_view key) {
    if (auto* button = state_as<ButtonState>(view);
        button != nullptr && button->enabled && button->key_equivalent == key) {
        return view;
    }
    if (auto* state = state_as<ViewState>(view)) {
        for (const auto& child : state->subviews) {
            if (id found = button_with_key_equivalent(child.raw(), key)) {
                return found;
            }
        }
    }
    return nullptr;
}

}  // namespace

bool press_key_equivalent(std::string_view key) {
    for (id window : world().screen) {
        const auto& state = self_state<WindowState>(window, nullptr);
        if (!state.info.key) {
            continue;
        }
        // The first key window settles the result. If none of its buttons answers, no other window
        // is tried.
        id button = button_with_key_equivalent(state.content_view.raw(), key);
        return button != nullptr && press_button(button);
    }
    return false;
}

bool click_close_button(id window) {
    constexpr NSUInteger needed = style_mask::titled | style_mask::closable;
    auto* state = state_as<WindowState>(window);
    // Both bits have to be set; a closable window without a title bar has no button to click.
    if (state == nullptr || (state->info.style_mask & needed) != needed) {
        return false;
    }
    // Closing may release the window, so it is held until performClose: returns.
    Strong keep = hold(window);
    return send_action(sel("performClose:"), window, nullptr);
}

bool enter_text(id field, std::string_view text) {
    auto* state = state_as<TextFieldState>(field);
    if (state == nullptr || !state->enabled) {
        return false;
    }
    // Stored before the action is sent, so the handler reads the new text. It stays in the field
    // whatever send_action() returns.
    state->text = std::string(text);
    Strong keep = hold(field);
    return send_action(state->action, state->target, field);
}

bool type_text(id field, std::string_view text) {
    auto* state = state_as<TextFieldState>(field);
    if (state == nullptr || !state->enabled) {
        return false;
    }
    state->text = std::string(text);
    return true;
}

// Leaves the text alone: the handler sees what type_text() put there. Whether the action goes out
// is decided by the field's cell, so a field without one gives false.
bool end_editing(id field) {
    auto* state = state_as<TextFieldState>(field);
    auto* cell = state == nullptr ? nullptr : state_as<CellState>(state->cell.raw());
    if (cell == nullptr || !cell->sends_action_on_end_editing) {
        return false;
    }
    Strong keep = hold(field);
    return send_action(state->action, state->target, field);
}

// ---- timers -------------------------------------------------------------------------

std::vector<TimerInfo> timers() {
    std::vector<TimerInfo> out;
    for (const auto& timer : world().timers) {
        auto& t = self_state<TimerState>(timer.raw(), nullptr);
        out.push_back(TimerInfo{timer.raw(), t.interval, t.repeats, t.next_fire, t.target.raw(),
                                selector_name(t.selector), t.user_info.raw(), t.valid, t.fire_count,
                                t.fires_while_tracking});
    }
    return out;
}

double now() { return world().clock; }

// Sums of intervals and of advance steps round differently; a timer due
// within a nanosecond of the end of the span is due.
constexpr double clock_tolerance = 1e-9;

void advance(double seconds) {
    auto& w = world();
    // A negative span counts as zero, so the clock never runs backwards.
    const double end = w.clock + std::max(seconds, 0.0);
    // Searches the whole list again after each firing, because a handler may schedule or
    // invalidate timers. A timer repeating every 0.1 from 0.1 fires at 0.1, 0.2 and 0.3 during
    // advance(0.32); its next time, 0.4, is past the end.
    for (;;) {
        id due = nullptr;
        const TimerState* due_state = nullptr;
        for (const auto& timer : w.timers) {
            auto* t = state_as<TimerState>(timer.raw());
            if (t == nullptr || !t->valid || t->next_fire > end + clock_tolerance) {
                continue;
            }
            if (due_state == nullptr || t->next_fire < due_state->next_fire ||
                (t->next_fire == due_state->next_fire && t->sequence < due_state->sequence)) {
                due = timer.raw();
                due_state = t;
            }
        }
        if (due == nullptr) {
            break;
        }
        // Set before firing, so now() inside the handler gives the timer's due time. The max keeps
        // an overdue timer from turning the clock back.
        w.clock = std::max(w.clock, due_state->next_fire);
        fire_timer(due);
    }
    // The last firing leaves the clock at its own due time, such as 0.3 in a span to 0.32, or
    // slightly past the end within the tolerance.
    w.clock = end;
}

void advance_late(double seconds) {
    auto& w = world();
    // Unlike in advance(), the clock jumps first, so each handler sees the end of the span as
    // now().
    w.clock += std::max(seconds, 0.0);
    // Fixed before anything fires: timers scheduled by a handler wait for the next call. The
    // Strong keeps each timer, and the state pointer the sort reads, alive even if a handler drops
    // it.
    std::vector<std::pair<Strong, const TimerState*>> due;
    for (const auto& timer : w.timers) {
        const auto* t = state_as<TimerState>(timer.raw());
        if (t != nullptr && t->valid && t->next_fire <= w.clock + clock_tolerance) due.emplace_back(timer, t);
    }
    std::ranges::sort(due, [](const auto& a, const auto& b) {
        return a.second->next_fire < b.second->next_fire ||
               (a.second->next_fire == b.second->next_fire && a.second->sequence < b.second->sequence);
    });
    for (const auto& [timer, state] : due) {
        // One an earlier firing invalidated stays quiet.
        fire_timer(timer.raw());
        // Uses the same limit as the due test above, so a firing within the tolerance is treated
        // alike in both places.
        skip_missed_firings(self_state<TimerState>(timer.raw(), nullptr), w.clock + clock_tolerance);
    }
}

}  // namespace kuzo::appkit::standin
