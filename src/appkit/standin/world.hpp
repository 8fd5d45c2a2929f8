#pragma once

// Internal state of the stand-in classes. Every stand-in object carries a
// pointer to one State (in the root class's `kuzo_state` slot); the C++
// type of the State follows the object's class.

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "appkit/objects.hpp"
#include "appkit/standin/testing.hpp"

namespace kuzo::appkit {
// What CGColor hands out here: a colour value owned by its NSColor.
struct CGColor {
    Rgba rgba;
};
}  // namespace kuzo::appkit

namespace kuzo::appkit::standin {

using Strong = Retained<Object>;

inline Strong hold(id object) { return Strong::retain(Object(object)); }

struct State {
    virtual ~State() = default;
    id self = nullptr;
    NSUInteger retain_count = 1;
};

struct StringState : State {
    std::string text;
};

struct EventState : State {
    NSUInteger type = 0;
};

struct ApplicationState : State {
    ApplicationInfo info;
    bool stop_requested = false;
};

struct StatusBarState : State {};

struct StatusItemState : State {
    ~StatusItemState() override;
    CGFloat length = 0.0;
    Strong button;
    Strong bar_window;  // the status bar's window that holds the button
};

struct MenuItemState : State {
    std::string title;
    SEL action = nullptr;
    id target = nullptr;  // not retained, as in AppKit
    bool enabled = true;
    bool separator = false;
    std::string key_equivalent;
    NSInteger tag = 0;
    NSInteger state = 0;
    id menu = nullptr;
    // Whether it can be chosen: as setEnabled: left it, or, in a menu that enables its items
    // itself (AppKit's default), whether it has an action its target answers.
    bool can_be_chosen() const;
};

struct MenuState : State {
    ~MenuState() override;
    std::string title;
    std::vector<Strong> items;
    bool autoenables_items = true;
    id delegate = nullptr;  // not retained, as on the platform
};

struct LayerState : State {
    LayerInfo info;
};

struct ViewState : State {
    ~ViewState() override;
    NSRect frame;
    std::vector<Strong> subviews;
    id superview = nullptr;
    id window = nullptr;
    bool wants_layer = false;
    Strong layer;
    std::string tool_tip;
};

struct ScrollViewState : ViewState {
    bool has_vertical_scroller = false;
    bool autohides_scrollers = false;
    bool draws_background = true;
    id document = nullptr;  // kept in subviews
    // The document point at the visible part's bottom left. A new document
    // starts at its origin, which in an unflipped view is its bottom.
    NSPoint visible_origin;
};

struct ProgressState : ViewState {
    bool indeterminate = true;
    double min_value = 0.0;
    double max_value = 100.0;
    double value = 0.0;
};

struct ControlState : ViewState {
    NSInteger tag = 0;
    NSInteger alignment = text_alignment::left;
    bool enabled = true;
    id target = nullptr;  // not retained, as in AppKit
    SEL action = nullptr;
    std::string text;
    std::optional<FontInfo> font;
    NSEventMask send_action_mask = event_mask::left_mouse_up;
    Strong cell;  // made when first asked for
};

struct CellState : State {
    bool sends_action_on_end_editing = false;
};

struct TextFieldState : ControlState {
    std::optional<Rgba> text_color;
    std::optional<Rgba> background_color;
    bool draws_background = false;
    bool bezeled = false;
    bool editable = true;
    bool is_label = false;
};

struct ButtonState : ControlState {
    NSInteger state = 0;
    NSButtonType button_type = button_type::momentary_push_in;
    NSBezelStyle bezel_style = 0;
    std::string key_equivalent;
    std::optional<Rgba> content_tint;
    Strong attributed_title;
    Strong image;
    bool status_bar_button = false;
    bool bordered = true;
};

struct ImageViewState : ControlState {
    Strong image;
};

struct WindowState : State {
    ~WindowState() override;
    WindowInfo info;  // content is left empty; see content_view
    Strong content_view;
    id delegate = nullptr;  // not retained, as in AppKit
    bool status_bar_window = false;
};

struct FontState : State {
    FontInfo info;
};

struct ColorState : State {
    CGColor value;
};

struct DictionaryState : State {
    std::vector<std::pair<std::string, Strong>> entries;
};

struct ParagraphStyleState : State {
    NSInteger alignment = text_alignment::left;
};

struct AttributedStringState : State {
    std::string text;
    Strong attributes;
    std::optional<Rgba> foreground;
    // Of the paragraph style attribute; without one the text is drawn left-aligned.
    NSInteger alignment = text_alignment::left;
};

struct ScreenState : State {};

struct ImageState : State {
    ~ImageState() override {
        if (surface != nullptr) {
            cairo_surface_destroy(surface);
        }
    }
    ImageInfo info;
    cairo_surface_t* surface = nullptr;
};

struct TimerState : State {
    NSTimeInterval interval = 0.0;
    Strong target;
    SEL selector = nullptr;
    Strong user_info;
    bool repeats = false;
    bool valid = true;
    double next_fire = 0.0;
    std::uint64_t sequence = 0;
    bool fires_while_tracking = false;  // added to the run loop's event-tracking mode
    int fire_count = 0;
};

struct PoolState : State {
    std::size_t depth = 0;
};

struct Popup {
    Strong menu;
    id positioning_item = nullptr;
    NSPoint location;
    id view = nullptr;
};

struct World {
    std::ptrdiff_t state_offset = 0;
    std::unordered_map<id, State*> live;

    Strong application;
    Strong status_bar;
    std::vector<id> status_items;  // not retained: an item leaves the bar when freed
    bool items_without_button = false;
    std::vector<id> windows;  // every live window, creation order
    std::vector<id> screen;   // windows on screen, front first

    std::vector<Strong> timers;  // scheduled and valid
    std::uint64_t timer_sequence = 0;
    double clock = 0.0;

    std::optional<Popup> popup;
    std::optional<Popup> last_popup;
    int popup_count = 0;

    Strong main_screen;
    // Off, views get no layer from setWantsLayer:, as where the platform has none (GNUstep).
    bool layers = true;

    std::optional<NSUInteger> idle_event;
    Strong current_event;
    int image_loads = 0;

    // Autoreleased objects; index 0 is the pool outside any NSAutoreleasePool.
    std::vector<std::vector<id>> pools{1};
};

World& world();

// The state of a stand-in object (nullptr for nil or a foreign object).
State* state_of(id object);

template <typename S>
S* state_as(id object) {
    return dynamic_cast<S*>(state_of(object));
}

// State of `self`, which must be of that kind: aborts with the selector otherwise.
[[noreturn]] void wrong_state(id self, SEL selector);
[[noreturn]] void fail_hard(const std::string& message);

template <typename S>
S& self_state(id self, SEL selector) {
    S* found = state_as<S>(self);
    if (found == nullptr) {
        wrong_state(self, selector);
    }
    return *found;
}

// Drains every autorelease pool.
void drain_all_pools();
// Drains the pools from `depth` up (popping all but the outermost).
void drain_pool_at(std::size_t depth);

// A pool around one action or timer firing, as the run loop keeps one per event.
class ActionPool {
public:
    ActionPool();
    ~ActionPool();
    ActionPool(const ActionPool&) = delete;
    ActionPool& operator=(const ActionPool&) = delete;

private:
    std::size_t depth_ = 0;
};

// Sends a control's action to its target with the control as sender.
bool send_action(SEL action, id target, id sender);

id new_object(const char* class_name);

void fire_timer(id timer);
// A repeating timer fired late skips the firings it missed up to `now`, as a run loop does.
void skip_missed_firings(TimerState& timer, double now);

std::string string_value(id string_object);  // UTF-8 of an NSString (empty for nil)
id autoreleased_string(const std::string& text);
id autorelease(id object);
// Sends `selector` ("menuWillOpen:", "menuDidClose:") to the menu's delegate when it answers it.
void tell_delegate(id menu, const char* selector);
// Closes the popped-up menu, if any, telling its delegate.
void close_popup();

// The window a view is in (through its superviews), or nil.
id window_of_view(id view);

inline constexpr NSRect screen_rect = make_rect(0, 0, 1440, 900);
// The screen less the status bar along its top.
inline constexpr NSRect visible_screen_rect = make_rect(0, 0, 1440, 878);

}  // namespace kuzo::appkit::standin
