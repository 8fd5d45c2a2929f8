#pragma once

// Inspection and driving API of the stand-in UI classes (Linux only), for
// tests and preview tools. All of it runs on the calling (main) thread.
//
//     standin::reset();                       // fresh world, clock at 0
//     ... start the app's code ...
//     standin::click_status_button(event_type::left_mouse_down);
//     auto popup = standin::popped_up_menu(); // titles, actions, targets
//     standin::choose_menu_item("Стоп");
//     standin::advance(0.32);                 // fires due timers in time order

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appkit/objects.hpp"
#include "appkit/types.hpp"
#include "common/error.hpp"

namespace kuzo::appkit::standin {

// Registers the stand-in classes, the NSObject protocol and the forwarding
// trap. Idempotent; start_platform() calls it.
void install();

// Drops the world: status items, popped-up menu, scheduled timers, the shared
// application, pending autoreleases, event and terminate records; the virtual
// clock goes back to 0. Objects still retained elsewhere stay alive.
void reset();

// ---- objects -------------------------------------------------------------

// Live stand-in objects whose class (exactly) has this name.
std::size_t live_count(std::string_view class_name);
std::size_t live_count_total();
NSUInteger retain_count(id object);
// Releases everything autoreleased so far. Each action and timer firing has
// its own pool, drained when it returns, as the run loop keeps one per event.
void drain_autorelease_pool();

// ---- application -----------------------------------------------------------

struct ApplicationInfo {
    bool exists = false;
    NSInteger activation_policy = 0;
    bool activation_policy_set = false;
    int activate_calls = 0;   // activateIgnoringOtherApps:
    int terminate_calls = 0;  // terminate:
    id last_terminate_sender = nullptr;
    std::size_t windows_on_screen_at_terminate = 0;
    bool running = false;  // inside run
};
ApplicationInfo application();

// ---- status items and menus ------------------------------------------------

struct StatusItemInfo {
    id item = nullptr;
    id button = nullptr;  // nil when the item has none
    CGFloat length = 0.0;
    std::string title;
    std::string tool_tip;
    id image = nullptr;
    std::string image_path;
    id target = nullptr;
    std::string action;  // selector name, empty when none
    NSEventMask send_action_mask = 0;
};
// Items in the system status bar, in the order they were made.
std::vector<StatusItemInfo> status_items();

// Makes status_item(index)'s next button nil (for apps that must cope).
void set_status_items_without_button(bool flag);

// Off, setWantsLayer: gives views no layer, as on a platform without layers (GNUstep);
// reset() turns layers back on.
void set_layers_available(bool flag);

struct MenuItemInfo {
    id item = nullptr;
    std::string title;
    std::string action;
    id target = nullptr;
    bool enabled = true;
    bool separator = false;
    std::string key_equivalent;
    NSInteger tag = 0;
    NSInteger state = 0;
};

struct MenuInfo {
    id menu = nullptr;
    std::string title;
    std::vector<MenuItemInfo> items;
};
MenuInfo menu_info(id menu);

struct PopupInfo {
    MenuInfo menu;
    id positioning_item = nullptr;
    NSPoint location;
    id view = nullptr;
};
// The menu that is open (popped up and no item chosen since).
std::optional<PopupInfo> popped_up_menu();
// The menu popped up last, open or not (until reset).
std::optional<PopupInfo> last_popped_up_menu();
int popup_count();
// Closes the open menu without choosing anything (a click elsewhere).
void dismiss_menu();

// Clicks the status item's button with an event of this type. The action is
// sent (currentEvent answering that type meanwhile) only when the button's
// sendActionOn: mask includes the type; returns whether it was sent.
bool click_status_button(NSUInteger event_type, std::size_t item_index = 0);

// What currentEvent answers outside clicks; nullopt for nil (the default).
void set_current_event(std::optional<NSUInteger> event_type);

// Chooses an item of the open menu: the menu closes and, if the item is
// enabled and has an action, the action goes to its target with the item
// as sender. False when no menu is open, no such item or it is disabled.
bool choose_menu_item(std::string_view title);
bool choose_menu_item(id item);

// Presses a button (or any control): check boxes flip their state first;
// then the action goes to the target. False when disabled or without action.
bool press_button(id control);
// Presses a key in the key window: the first enabled button (depth first) whose
// key equivalent is `key` ("\r" for Return) is pressed. False when no window
// is key or no button answers.
bool press_key_equivalent(std::string_view key);
// Clicks the title bar's close button of a titled, closable window, which
// sends it performClose: as AppKit does. False when it has no such button.
bool click_close_button(id window);
// Types text into a text field and confirms it (sends the action).
bool enter_text(id field, std::string_view text);
// Types text into a text field without confirming it: editing goes on. False when disabled.
bool type_text(id field, std::string_view text);
// Ends editing the field otherwise than by Return (Tab, a click elsewhere): the action is
// sent only when its cell sends it on end editing. True when it was sent.
bool end_editing(id field);

// ---- windows and views ---------------------------------------------------------

struct FontInfo {
    CGFloat size = 0.0;
    bool bold = false;
    bool operator==(const FontInfo&) const = default;
};

struct LayerInfo {
    std::optional<Rgba> background;
    std::optional<Rgba> border_color;
    CGFloat border_width = 0.0;
    CGFloat corner_radius = 0.0;
    bool masks_to_bounds = false;
};

enum class ViewKind { view, scroll_view, text_field, button, image_view, progress_indicator, status_bar_button, other };

struct ViewInfo {
    id view = nullptr;
    std::string class_name;
    ViewKind kind = ViewKind::view;
    NSRect frame;
    bool wants_layer = false;
    std::optional<LayerInfo> layer;
    id window = nullptr;
    id superview = nullptr;

    // controls
    NSInteger tag = 0;
    bool enabled = true;
    id target = nullptr;
    std::string action;
    std::string text;  // title of buttons, string value of text fields

    // text fields
    std::optional<FontInfo> font;
    std::optional<Rgba> text_color;
    std::optional<Rgba> background_color;
    bool draws_background = false;
    bool bezeled = false;
    bool is_label = false;  // made by labelWithString:

    // buttons
    NSInteger state = 0;
    NSUInteger button_type = 0;
    NSUInteger bezel_style = 0;
    std::string key_equivalent;
    std::string tool_tip;
    std::optional<Rgba> content_tint;
    std::optional<std::string> attributed_title;
    std::optional<Rgba> attributed_title_color;
    NSEventMask send_action_mask = 0;

    // buttons and image views
    id image = nullptr;
    std::string image_path;

    // progress indicators
    bool indeterminate = true;
    double min_value = 0.0;
    double max_value = 100.0;
    double value = 0.0;

    // scroll views
    bool has_vertical_scroller = false;
    bool autohides_scrollers = false;
    std::optional<id> document_view;
    // The part of the document on view, in the document's coordinates.
    std::optional<NSRect> document_visible;

    // Subviews in the order they were added; a scroll view's document view
    // is its only child here.
    std::vector<ViewInfo> subviews;
};

struct WindowInfo {
    id window = nullptr;
    NSRect frame;  // content rectangle on the screen
    NSUInteger style_mask = 0;
    NSUInteger backing = 0;
    bool defer = false;
    std::string title;
    bool visible = false;
    bool key = false;
    bool closed = false;
    bool released_when_closed = true;
    bool opaque = true;
    bool has_shadow = true;
    CGFloat alpha = 1.0;
    bool titlebar_appears_transparent = false;
    bool movable_by_window_background = false;
    std::optional<Rgba> background;
    int center_calls = 0;
    int order_front_regardless_calls = 0;
    int make_key_calls = 0;
    int order_out_calls = 0;
    int close_calls = 0;
    ViewInfo content;
};

// Windows that are on screen, front first.
std::vector<id> windows_on_screen();
// Every live window, in the order they were made.
std::vector<id> all_windows();
WindowInfo window_info(id window);
ViewInfo view_info(id view);

// Depth-first search (the root included), in subview order.
std::vector<const ViewInfo*> find_views(const ViewInfo& root, ViewKind kind);
const ViewInfo* find_view_with_text(const ViewInfo& root, std::string_view text);
const ViewInfo* find_view_with_tag(const ViewInfo& root, NSInteger tag, ViewKind kind);
// Every text (labels, field values, button titles) in depth-first order.
std::vector<std::string> texts(const ViewInfo& root);

// ---- images ------------------------------------------------------------

struct ImageInfo {
    std::string path;
    int pixel_width = 0;
    int pixel_height = 0;
    bool is_template = false;
};
std::optional<ImageInfo> image_info(id image);
// How many times initWithContentsOfFile: was called (any outcome).
int image_loads();

// ---- timers and the virtual clock ------------------------------------------

struct TimerInfo {
    id timer = nullptr;
    NSTimeInterval interval = 0.0;
    bool repeats = false;
    double next_fire = 0.0;  // on the virtual clock
    id target = nullptr;
    std::string selector;
    id user_info = nullptr;
    bool valid = true;
    int fire_count = 0;
    bool fires_while_tracking = false;
};
// Scheduled (valid) timers, in the order they were scheduled.
std::vector<TimerInfo> timers();
double now();
// Moves the virtual clock forward, firing every timer due within the span
// in time order (scheduling order on ties), repeating ones as often as due.
void advance(double seconds);
// Moves the virtual clock forward as a run loop held up for the span (a machine asleep or busy)
// finds it: every timer due by the end fires once, then, in time order, and a repeating one
// skips the firings it missed.
void advance_late(double seconds);

// ---- drawing ---------------------------------------------------------------

// A text the renderer laid out, with its natural one-line width (points).
struct DrawnText {
    id view = nullptr;
    std::string class_name;
    std::string text;
    FontInfo font;
    NSRect frame;  // the view's frame in its superview
    double text_width = 0.0;
    double available_width = 0.0;  // what the view gives the text
    bool is_label = false;         // a text field from labelWithString:
    bool is_check_box = false;     // a check box's title
    double text_left = 0.0;        // where the text starts, from the view's left edge
    Rgba color;                    // of the text
    Rgba backdrop;                 // what the text is drawn on
};

struct RenderStats {
    int width = 0;  // of the PNG, in pixels
    int height = 0;
    int unknown_glyphs = 0;  // Pango's count, summed over every text drawn
    int texts_drawn = 0;
    std::vector<DrawnText> texts;  // every view text, window titles excluded
};

struct RenderOptions {
    double scale = 1.0;  // pixels per point
    // Grows the window so that a scroll view shows its whole document.
    bool whole_documents = false;
};

// Draws the window (title bar, background, view tree) into a PNG file of its
// content size in points times the scale.
Result<RenderStats> render_window_png(id window, const std::filesystem::path& path, const RenderOptions& options = {});

// Draws a menu as it hangs under its status item: a strip of menu bar with
// the item's title, and the menu's items below it.
Result<RenderStats> render_menu_png(id menu, const std::filesystem::path& path, const RenderOptions& options = {});

// ---- text dumps --------------------------------------------------------------

// The window's view tree, one view per line, indented two spaces per level:
// the class name, the frame as (x, y, w, h), then what the view shows (text,
// font, colours, layer, progress, state, action, image, tag).
std::string window_tree_text(id window);
// The menu's items, one per line under the menu's title.
std::string menu_tree_text(id menu);

}  // namespace kuzo::appkit::standin
