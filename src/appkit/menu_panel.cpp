/*
 * Shows a menu's items as rows of buttons in a borderless window below an anchor.
 * toggle_menu_panel builds the rows, lays them out, shows the window and stores everything in one
 * shared Panel, whose window tells whether a panel is open. A click reaches choose through a
 * single target object; it finds the item by the button's tag, closes the panel and has the menu
 * perform the item. The menu's delegate hears of opening and closing as it would for an ordinary
 * menu. All of this must run on the main thread.
 */
#include "appkit/menu_panel.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kuzo::appkit {

namespace {

constexpr const char* target_class_name = "kuzo_appkit::MenuPanelTarget";
constexpr const char* choose_selector = "chooseMenuPanelItem:";

constexpr CGFloat row_height = 22;
constexpr CGFloat separator_height = 9;
constexpr CGFloat padding = 4;
// Room for the check mark before the titles, and after them.
constexpr CGFloat title_left = 20;
constexpr CGFloat title_right = 14;
constexpr CGFloat min_width = 180;
constexpr CGFloat gap_below_anchor = 2;

struct Row {
    View view;
    CGFloat height = 0;
    CGFloat natural_width = 0;  // of a title; 0 for a separator
    bool is_separator = false;
};

// Empty while no panel is open. Holding the menu and its items keeps them alive until the panel
// closes, even if the menu drops an item meanwhile.
struct Panel {
    Retained<Window> window;
    Retained<Menu> menu;
    // Row i's item: the menu may gain or lose items while the panel is open (the check line).
    std::vector<Retained<Object>> items;
    // Parallel to items, separators included, so one index serves both.
    std::vector<Row> rows;
};

// Main-thread state, as the menus themselves are.
Panel& panel() {
    // Never deleted, so no destructor releases UI objects while the process exits.
    static Panel* the_panel = new Panel();
    return *the_panel;
}

std::string text_of(id string) { return String(string).utf8(); }

// Delegate methods are optional, so one that does not answer the selector is skipped.
void tell_delegate(id menu, const char* selector) {
    const id delegate = send(menu, api::menu_delegate);
    if (delegate != nullptr && responds_to(delegate, sel(selector))) send<void, id>(delegate, selector, menu);
}

void choose(id, SEL, id sender) {
    // A negative tag turns into a huge unsigned number and is refused by the range check too.
    const auto row = static_cast<std::size_t>(Control(sender).tag());
    if (row >= panel().items.size()) return;
    // The item may open windows or change the menu: the panel goes first.
    const Retained<Menu> menu = panel().menu;
    // Both are copied out before closing, which empties the shared panel and would otherwise drop
    // its references to them.
    const Retained<Object> item = panel().items[row];
    close_menu_panel();
    // The position is looked up afresh because the menu may have changed since the rows were made.
    // If an item above has gone, row 3 is now index 2; an item no longer in the menu gives a
    // negative index and nothing happens.
    const NSInteger index = send(menu.raw(), api::menu_index_of_item, item.raw());
    if (index >= 0) send(menu.raw(), api::menu_perform_action_at, index);
}

// The one object the rows send to; it lives as long as the process.
id target() {
    static const id the_target = [] {
        // The runtime's class table is asked first, as a class name can be registered only once.
        Class c = cls(target_class_name);
        if (c == nullptr) {
            auto built =
                ClassBuilder(target_class_name, cls("NSObject")).method<void, id>(choose_selector, &choose).finish();
            if (!built) {
                std::fprintf(stderr, "%s\n", built.error().report().c_str());
                std::abort();
            }
            c = *built;
        }
        return send(send(c, api::object_alloc), api::object_init);
    }();
    return the_target;
}

// One row per item, sized to its content; laid out once the widest is known.
std::vector<Row> make_rows(Menu menu, View content, std::vector<View>& marks, std::vector<Retained<Object>>& items) {
    std::vector<Row> rows;
    const NSInteger count = send(menu.get(), api::menu_number_of_items);
    for (NSInteger i = 0; i < count; ++i) {
        const id item = send(menu.get(), api::menu_item_at, i);
        // Comes before the separator branch so that an item's place in the list equals its menu
        // index, which is also the button's tag.
        items.push_back(Retained<Object>::retain(Object(item)));
        if (send(item, api::menu_item_is_separator) != no) {
            const auto line = Box::make_separator(make_rect(0, 0, min_width, 1));
            content.add_subview(*line);
            rows.push_back({*line, separator_height, 0, true});
            continue;
        }
        const auto button = Button::make(make_rect(0, 0, min_width, row_height));
        button->set_bordered(false);
        button->set_title(text_of(send(item, api::menu_item_title)));
        button->set_alignment(text_alignment::left);
        button->set_tag(i);
        // An item without an action is greyed out even if the menu calls it enabled, since
        // choosing it would do nothing.
        const bool acts = send(item, api::menu_item_is_enabled) != no && send(item, api::menu_item_action) != nullptr;
        button->set_enabled(acts);
        button->set_target(target());
        button->set_action(choose_selector);
        // Shrinks the button to its title so that its frame gives the natural width; the layout
        // later stretches it to the panel's width.
        button->size_to_fit();
        content.add_subview(*button);
        rows.push_back({*button, row_height, button->frame().size.width, false});
        if (send(item, api::menu_item_state) == control_state::on) {
            const TextField mark = TextField::label("✓");
            content.add_subview(mark);
            marks.push_back(mark);
        } else {
            // An empty view holds the place, so that marks stays in step with the title rows.
            marks.emplace_back();
        }
    }
    return rows;
}

}  // namespace

// Returns whether the panel is open afterwards. Asking for the menu already shown closes it;
// asking for another replaces the open one. anchor and visible must be in the same coordinates, as
// the window is placed from both.
bool toggle_menu_panel(Menu menu, NSRect anchor, NSRect visible) {
    if (panel().window && panel().menu && panel().menu.raw() == menu.get()) {
        close_menu_panel();
        return false;
    }
    close_menu_panel();
    if (!menu) return false;

    // The rows are measured before the window is made at their size.
    const auto content = View::make(make_rect(0, 0, min_width, row_height));
    std::vector<View> marks;
    std::vector<Retained<Object>> items;
    std::vector<Row> rows = make_rows(menu, *content, marks, items);

    CGFloat widest = 0;
    CGFloat height = 2 * padding;
    for (const Row& row : rows) {
        widest = std::max(widest, row.natural_width);
        height += row.height;
    }
    // A title that checks nothing starts where checked ones do after their mark.
    const CGFloat width = std::max(min_width, widest + title_left + title_right);
    // The origin is at the bottom left, so rows are placed from the top down. For title,
    // separator, title the height is 8 + 22 + 9 + 22 = 61: top starts at 57 and the rows land at
    // 35, 26 and 4, which leaves the padding below the last.
    CGFloat top = height - padding;
    std::size_t title_row = 0;
    for (const Row& row : rows) {
        top -= row.height;
        if (row.is_separator) {
            row.view.set_frame(make_rect(8, top + (row.height - 1) / 2, width - 16, 1));
            continue;
        }
        row.view.set_frame(make_rect(title_left - 4, top, width - title_left - 4, row.height));
        // title_row advances for titles only, matching how marks was filled. Unchecked titles have
        // an empty view here and are passed over.
        if (const View mark = marks[title_row++]) mark.set_frame(make_rect(6, top + 3, 14, row.height - 6));
    }
    content->set_frame(make_rect(0, 0, width, height));

    // Right edges line up and the panel hangs just below the anchor; keep_inside then shifts it if
    // it would leave the visible area.
    const NSRect wanted = make_rect(anchor.origin.x + anchor.size.width - width,
                                    anchor.origin.y - gap_below_anchor - height, width, height);
    const NSPoint origin = keep_inside(wanted, visible);
    auto window = Window::make(make_rect(origin.x, origin.y, width, height), style_mask::borderless);
    // AppKit by default releases a window made in code when it closes. The Retained handle already
    // owns that reference, so it would be released twice.
    window->set_released_when_closed(false);
    window->set_has_shadow(true);
    window->set_level(window_level::status);
    window->content_view().add_subview(*content);
    window->order_front_regardless();
    // GNUstep draws a window ordered in from inside an action only at the next event.
    send(window->get(), api::window_display);
    // Stored before the delegate is told, so that a delegate calling refresh_menu_panel from
    // menuWillOpen: finds the open panel.
    panel() = Panel{std::move(window), Retained<Menu>::retain(menu), std::move(items), std::move(rows)};
    tell_delegate(menu.get(), "menuWillOpen:");
    return true;
}

void close_menu_panel() {
    // The shared state is emptied before any window or delegate call, so a nested call finds no
    // panel and does nothing. The local copy keeps window and menu alive until the delegate has
    // been told.
    Panel closing = std::move(panel());
    panel() = Panel{};
    if (closing.window) {
        closing.window->order_out(nullptr);
        closing.window->close();
        tell_delegate(closing.menu.raw(), "menuDidClose:");
    }
}

// Rereads the titles from the held items, not by menu index, so each row keeps its own item when
// the menu changes. Row sizes, check marks and enabled states stay as they were when the panel
// opened.
void refresh_menu_panel() {
    Panel& p = panel();
    if (!p.window) return;
    for (std::size_t i = 0; i < p.items.size() && i < p.rows.size(); ++i) {
        if (p.rows[i].is_separator) continue;
        Button(p.rows[i].view.get()).set_title(text_of(send(p.items[i].raw(), api::menu_item_title)));
    }
    send(p.window->get(), api::window_display);
}

// An empty Window when no panel is open.
Window menu_panel_window() { return panel().window ? *panel().window : Window(); }

}  // namespace kuzo::appkit
