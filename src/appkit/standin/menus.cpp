// The status bar with its items, and menus.

#include <algorithm>
#include <string>

#include "appkit/runtime.hpp"
#include "appkit/standin/classes.hpp"

namespace kuzo::appkit::standin {

namespace {

// ---- status bar ------------------------------------------------------------------

id bar_system(id self, SEL) {
    // The shared bar is made on first use and kept in world(), so later calls return the same
    // object. adopt() takes over the reference that alloc and init give.
    auto& w = world();
    if (!w.status_bar) {
        w.status_bar = Strong::adopt(Object(send<id>(send<id>(self, "alloc"), "init")));
    }
    return w.status_bar.raw();
}

// Sets both the height of an item's window and how far its bottom edge lies below the top of the
// screen, since frames are measured from the bottom left.
constexpr CGFloat status_bar_height = 22.0;

// Builds the item together with a small borderless window and a button inside it, unless the world
// asks for items without a button. The item owns window and button through its state; the world's
// list merely refers to the item.
id bar_item(id, SEL, CGFloat length) {
    auto& w = world();
    id item = new_object("NSStatusItem");
    auto& state = self_state<StatusItemState>(item, nullptr);
    state.length = length;
    if (!w.items_without_button) {
        // A length of zero or below names no real width, so 40 points stand in for drawing.
        // state.length keeps the value the caller passed, and that is what length reports.
        const CGFloat width = length > 0 ? length : 40.0;
        // Items are laid out from right to left. The new item is not in the list yet, hence the +
        // 1: with 40-point items the first starts 240 points from the right edge of the screen and
        // the second 280.
        const CGFloat x = screen_rect.size.width - 200.0 - width * static_cast<CGFloat>(w.status_items.size() + 1);
        id window = send<id>(cls("NSWindow"), "alloc");
        window = send<id, NSRect, NSUInteger, NSUInteger, BOOL>(
            window, "initWithContentRect:styleMask:backing:defer:",
            make_rect(x, screen_rect.size.height - status_bar_height, width, status_bar_height), style_mask::borderless,
            backing_store::buffered, no);
        self_state<WindowState>(window, nullptr).status_bar_window = true;
        // bar_window takes over the window's reference on the next line, so closing the window
        // must not release it as well.
        self_state<WindowState>(window, nullptr).info.released_when_closed = false;
        state.bar_window = Strong::adopt(Object(window));
        id button = send<id, NSRect>(send<id>(cls("NSStatusBarButton"), "alloc"),
                                     "initWithFrame:", make_rect(0, 0, width, status_bar_height));
        state.button = Strong::adopt(Object(button));
        send<void, id>(send<id>(window, "contentView"), "addSubview:", button);
    }
    // The list stores a bare pointer, which ~StatusItemState erases again. The item is returned
    // autoreleased, so a caller that wants it to stay in the bar has to retain it.
    w.status_items.push_back(item);
    return autorelease(item);
}

// Takes the item out of the list without destroying it; its window and button live on as long as
// the item does. An item that is not listed changes nothing.
void bar_remove_item(id, SEL, id item) { std::erase(world().status_items, item); }

id item_button(id self, SEL s) { return self_state<StatusItemState>(self, s).button.raw(); }
CGFloat item_length(id self, SEL s) { return self_state<StatusItemState>(self, s).length; }

// ---- menus -----------------------------------------------------------------------

id menu_init_title(id self, SEL s, id title) {
    self_state<MenuState>(self, s).title = string_value(title);
    return self;
}

// Both checks come before any change, so a refused insert leaves menu and item as they were. An
// item belongs to at most one menu at a time and must be removed before it goes into another.
void menu_insert(id self, SEL s, id item, NSInteger index) {
    auto& menu = self_state<MenuState>(self, s);
    auto& item_state = self_state<MenuItemState>(item, s);
    if (item_state.menu != nullptr) {
        fail_hard("-[NSMenu insertItem:atIndex:]: item \"" + item_state.title + "\" is already in a menu");
    }
    // An index equal to the size is valid and appends. The negative test has to come first,
    // because a negative index cast to size_t would turn into a huge number.
    if (index < 0 || static_cast<std::size_t>(index) > menu.items.size()) {
        fail_hard("-[NSMenu insertItem:atIndex:]: index " + std::to_string(index) + " beyond " +
                  std::to_string(menu.items.size()) + " items");
    }
    // The menu holds a strong reference to the item, while the item's menu field is just a back
    // pointer. The two must change together, as they do here, in menu_remove and in ~MenuState.
    menu.items.insert(menu.items.begin() + index, hold(item));
    item_state.menu = self;
}

void menu_add(id self, SEL s, id item) {
    menu_insert(self, s, item, static_cast<NSInteger>(self_state<MenuState>(self, s).items.size()));
}

// Compares by identity, so two items with the same title stay distinct. Returns -1 when the item
// is not in this menu.
NSInteger menu_index_of(id self, SEL s, id item) {
    const auto& items = self_state<MenuState>(self, s).items;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].raw() == item) {
            return static_cast<NSInteger>(i);
        }
    }
    return -1;
}

void menu_remove(id self, SEL s, id item) {
    auto& items = self_state<MenuState>(self, s).items;
    const NSInteger index = menu_index_of(self, s, item);
    if (index < 0) {
        return;
    }
    // The menu may own the last reference to the item. Moving it into keep holds the item until
    // the function ends, so its back pointer can still be cleared after the erase.
    Strong keep = std::move(items[static_cast<std::size_t>(index)]);
    items.erase(items.begin() + index);
    self_state<MenuItemState>(item, s).menu = nullptr;
}

NSInteger menu_count(id self, SEL s) { return static_cast<NSInteger>(self_state<MenuState>(self, s).items.size()); }

id menu_item_at(id self, SEL s, NSInteger index) {
    const auto& items = self_state<MenuState>(self, s).items;
    // Unlike in menu_insert, an index equal to the size is an error here, since no item stands
    // there.
    if (index < 0 || static_cast<std::size_t>(index) >= items.size()) {
        fail_hard("-[NSMenu itemAtIndex:]: index " + std::to_string(index) + " out of range");
    }
    return items[static_cast<std::size_t>(index)].raw();
}

void menu_set_delegate(id self, SEL s, id delegate) { self_state<MenuState>(self, s).delegate = delegate; }
id menu_delegate(id self, SEL s) { return self_state<MenuState>(self, s).delegate; }

BOOL menu_pop_up(id self, SEL, id positioning, NSPoint location, id view) {
    auto& w = world();
    // The popup already open is closed first, so its delegate hears menuDidClose: before the new
    // menu's delegate hears menuWillOpen:. That second message goes out before w.popup is set,
    // which lets a delegate fill the menu before it counts as open.
    close_popup();
    tell_delegate(self, "menuWillOpen:");
    w.popup = Popup{hold(self), positioning, location, view};
    // close_popup() clears popup but leaves last_popup, so the latest menu can still be inspected
    // after closing. Nothing is tracked on screen; the call returns at once.
    w.last_popup = w.popup;
    ++w.popup_count;
    return yes;
}

id menu_item_separator(id, SEL) {
    id item = new_object("NSMenuItem");
    auto& state = self_state<MenuItemState>(item, nullptr);
    state.separator = true;
    // can_be_chosen() falls back on this flag when the menu does not enable its items itself, so a
    // separator cannot be chosen there either.
    state.enabled = false;
    return autorelease(item);
}

id menu_item_init(id self, SEL s, id title, SEL action, id key) {
    auto& state = self_state<MenuItemState>(self, s);
    state.title = string_value(title);
    state.action = action;
    state.key_equivalent = string_value(key);
    return self;
}

void menu_set_autoenables(id self, SEL s, BOOL flag) { self_state<MenuState>(self, s).autoenables_items = flag != no; }

}  // namespace

void tell_delegate(id menu, const char* selector) {
    const id delegate = self_state<MenuState>(menu, nullptr).delegate;
    // Delegate methods are optional, so the message is sent just when the delegate implements it.
    if (delegate != nullptr && responds_to(delegate, sel(selector))) send<void, id>(delegate, selector, menu);
}

void close_popup() {
    auto& w = world();
    if (!w.popup) return;
    // This copy keeps the menu alive for the message below. The popup is reset before the delegate
    // is told, so a nested close_popup() returns early and a popup opened from menuDidClose: is
    // not wiped out.
    const Strong menu = w.popup->menu;
    w.popup.reset();
    tell_delegate(menu.raw(), "menuDidClose:");
}

// In a menu that enables its items automatically the enabled flag is ignored: an item needs an
// action and a target whose class implements it. With a null target it cannot be chosen, even
// after setEnabled: with yes.
bool MenuItemState::can_be_chosen() const {
    const auto* owner = state_as<MenuState>(menu);
    if (owner == nullptr || !owner->autoenables_items) return enabled;
    return !separator && action != nullptr && target != nullptr &&
           class_respondsToSelector(object_getClass(target), action);
}

// Without this the world's list would keep a pointer to a dead item, which render_menu_png would
// then read.
StatusItemState::~StatusItemState() { std::erase(world().status_items, self); }

MenuState::~MenuState() {
    // Items held elsewhere can outlive the menu. Clearing their back pointers lets them join
    // another menu, which menu_insert would otherwise refuse.
    for (const auto& item : items) {
        if (auto* state = state_as<MenuItemState>(item.raw())) {
            state->menu = nullptr;
        }
    }
}

void register_menu_classes() {
    Class object = standin_class("NSObject");
    define<StatusBarState>("NSStatusBar", object, [](ClassBuilder& b) {
        b.class_method<id>("systemStatusBar", &bar_system)
            .method<id, CGFloat>("statusItemWithLength:", &bar_item)
            .method<void, id>("removeStatusItem:", &bar_remove_item);
    });
    define<StatusItemState>("NSStatusItem", object, [](ClassBuilder& b) {
        b.method<id>("button", &item_button).method<CGFloat>("length", &item_length);
    });

    define<MenuState>("NSMenu", object, [](ClassBuilder& b) {
        b.method<id, id>("initWithTitle:", &menu_init_title)
            .method<id>("title", &get_text<&MenuState::title>)
            .method<void, id>("addItem:", &menu_add)
            .method<void, id, NSInteger>("insertItem:atIndex:", &menu_insert)
            .method<void, id>("removeItem:", &menu_remove)
            .method<NSInteger, id>("indexOfItem:", &menu_index_of)
            .method<NSInteger>("numberOfItems", &menu_count)
            .method<id, NSInteger>("itemAtIndex:", &menu_item_at)
            .method<BOOL, id, NSPoint, id>("popUpMenuPositioningItem:atLocation:inView:", &menu_pop_up)
            .method<void, BOOL>("setAutoenablesItems:", &menu_set_autoenables)
            .method<void, id>("setDelegate:", &menu_set_delegate)
            .method<id>("delegate", &menu_delegate);
    });
    // The menu property has a getter and no setter, because menu_insert and menu_remove must keep
    // it in step with the menu's own list.
    define<MenuItemState>("NSMenuItem", object, [](ClassBuilder& b) {
        b.class_method<id>("separatorItem", &menu_item_separator)
            .method<id, id, SEL, id>("initWithTitle:action:keyEquivalent:", &menu_item_init)
            .method<void, id>("setTitle:", &set_text<&MenuItemState::title>)
            .method<id>("title", &get_text<&MenuItemState::title>)
            .method<void, id>("setTarget:", &set_value<&MenuItemState::target>)
            .method<id>("target", &get_value<&MenuItemState::target>)
            .method<void, SEL>("setAction:", &set_value<&MenuItemState::action>)
            .method<SEL>("action", &get_value<&MenuItemState::action>)
            .method<void, BOOL>("setEnabled:", &set_flag<&MenuItemState::enabled>)
            .method<BOOL>("isEnabled", &get_flag<&MenuItemState::enabled>)
            .method<BOOL>("isSeparatorItem", &get_flag<&MenuItemState::separator>)
            .method<void, NSInteger>("setTag:", &set_value<&MenuItemState::tag>)
            .method<NSInteger>("tag", &get_value<&MenuItemState::tag>)
            .method<void, id>("setKeyEquivalent:", &set_text<&MenuItemState::key_equivalent>)
            .method<id>("keyEquivalent", &get_text<&MenuItemState::key_equivalent>)
            .method<id>("menu", &get_value<&MenuItemState::menu>)
            .method<void, NSInteger>("setState:", &set_value<&MenuItemState::state>)
            .method<NSInteger>("state", &get_value<&MenuItemState::state>);
    });
}

}  // namespace kuzo::appkit::standin
