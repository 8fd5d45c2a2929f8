#pragma once

// Thin typed wrappers over the UI objects the app uses, each sending the
// messages that api.def declares. Where GNUstep lacks a message (the Apple-only
// list), the wrapper sends it only to a receiver that answers it and otherwise
// falls back plainly, as each such wrapper says. A wrapper is a
// non-owning handle (like a plain `id`); Retained<T> owns one reference.
// Calls that hand back a new object (alloc/init) return Retained<T>; the
// convenience constructors of the platform (labelWithString:, clearColor, ...)
// return a plain handle to an autoreleased object: wrap it in
// Retained<T>::retain(...) to keep it.
//
// Text goes in as UTF-8 (undecodable bytes are replaced) and comes out as UTF-8.

#include <string>
#include <string_view>
#include <utility>

#include "appkit/api.hpp"
#include "appkit/runtime.hpp"
#include "appkit/types.hpp"

namespace kuzo::appkit {

class Object {
public:
    constexpr Object() = default;
    constexpr explicit Object(id object) : id_(object) {}

    id get() const { return id_; }
    explicit operator bool() const { return id_ != nullptr; }
    bool operator==(const Object& other) const { return id_ == other.id_; }

    std::string class_name() const;
    NSUInteger retain_count() const;
    void retain() const;
    void release() const;
    void autorelease() const;

protected:
    id id_ = nullptr;
};

// One owned reference: released when dropped, retained again when copied.
template <typename T>
class Retained {
public:
    Retained() = default;

    // Takes over a reference the caller already owns (+1, from alloc/init/new).
    static Retained adopt(T object) { return Retained(object); }
    // Adds a reference of its own (for autoreleased or borrowed objects).
    static Retained retain(T object) {
        object.retain();
        return Retained(object);
    }

    Retained(const Retained& other) : object_(other.object_) { object_.retain(); }
    Retained(Retained&& other) noexcept : object_(std::exchange(other.object_, T{})) {}
    Retained& operator=(Retained other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Retained() { object_.release(); }

    // A Retained of a subclass converts to one of its base.
    template <typename U>
        requires std::is_base_of_v<T, U>
    Retained(Retained<U> other) : object_(other.detach()) {}

    const T& get() const { return object_; }
    const T* operator->() const { return &object_; }
    const T& operator*() const { return object_; }
    explicit operator bool() const { return static_cast<bool>(object_); }
    id raw() const { return object_.get(); }

    void reset() { Retained().swap(*this); }
    // Gives the reference up to the caller without releasing it.
    T detach() { return std::exchange(object_, T{}); }
    void swap(Retained& other) noexcept { std::swap(object_, other.object_); }

private:
    explicit Retained(T object) : object_(object) {}
    T object_{};
};

class String : public Object {
public:
    using Object::Object;
    static Retained<String> make(std::string_view utf8);
    // Autoreleased, from stringWithUTF8String:.
    static String with_utf8(std::string_view utf8);
    std::string utf8() const;
    NSUInteger length() const;
};

class AutoreleasePool {
public:
    AutoreleasePool();
    ~AutoreleasePool();
    AutoreleasePool(const AutoreleasePool&) = delete;
    AutoreleasePool& operator=(const AutoreleasePool&) = delete;

private:
    id pool_ = nullptr;
};

class Color : public Object {
public:
    using Object::Object;
    static Color calibrated(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
    static Color calibrated(Rgba rgba) { return calibrated(rgba.red, rgba.green, rgba.blue, rgba.alpha); }
    static Color clear();
    // nullptr where colours have no Core Graphics form (GNUstep: there are no layers either).
    CGColorRef cg_color() const;
};

class Font : public Object {
public:
    using Object::Object;
    static Font system(CGFloat size);
    static Font bold_system(CGFloat size);
};

class Dictionary : public Object {
public:
    using Object::Object;
    // Autoreleased, from dictionaryWithObject:forKey:.
    static Dictionary with_object(Object value, std::string_view key);
};

class AttributedString : public Object {
public:
    using Object::Object;
    static Retained<AttributedString> make(std::string_view text, Dictionary attributes);
    // Text with one attribute: its foreground colour.
    static Retained<AttributedString> with_color(std::string_view text, Color color);
    // The same, centred: a title given as attributed text is drawn by its own paragraph
    // style, which is left-aligned unless it says otherwise.
    static Retained<AttributedString> centred_with_color(std::string_view text, Color color);
};

class Image : public Object {
public:
    using Object::Object;
    // Empty when the file cannot be read as an image.
    static Retained<Image> from_file(std::string_view path);
    // Without template images (GNUstep) the image is drawn as it is.
    void set_template(bool flag) const;
    NSSize size() const;
};

class Event : public Object {
public:
    using Object::Object;
    NSUInteger type() const;
};

class Layer : public Object {
public:
    using Object::Object;
    void set_background_color(CGColorRef color) const;
    void set_background_color(Color color) const { set_background_color(color.cg_color()); }
    void set_border_color(CGColorRef color) const;
    void set_border_color(Color color) const { set_border_color(color.cg_color()); }
    void set_border_width(CGFloat width) const;
    void set_corner_radius(CGFloat radius) const;
    void set_masks_to_bounds(bool flag) const;
};

class Window;
class Menu;

class View : public Object {
public:
    using Object::Object;
    static Retained<View> make(NSRect frame);
    void add_subview(View child) const;
    void set_frame(NSRect frame) const;
    NSRect frame() const;
    Window window() const;
    // Without layers (GNUstep) the view is drawn unstyled and layer() is empty, so the
    // layer's setters do nothing.
    void set_wants_layer(bool flag) const;
    Layer layer() const;
    // Scrolls the enclosing scroll view so that `point` is at its visible part's origin.
    void scroll_point(NSPoint point) const;
    // The view's context menu (NSResponder's menu).
    void set_menu(Menu menu) const;
};

class ScrollView : public View {
public:
    using View::View;
    static Retained<ScrollView> make(NSRect frame);
    void set_has_vertical_scroller(bool flag) const;
    void set_autohides_scrollers(bool flag) const;
    void set_draws_background(bool flag) const;
    void set_document_view(View document) const;
    // The size of the part of the document on view.
    NSSize content_size() const;
};

class Control : public View {
public:
    using View::View;
    void set_target(id target) const;
    void set_target(Object target) const { set_target(target.get()); }
    void set_action(SEL action) const;
    void set_action(const char* action) const { set_action(sel(action)); }
    void set_tag(NSInteger tag) const;
    NSInteger tag() const;
    void set_enabled(bool flag) const;
    void set_string_value(std::string_view text) const;
    std::string string_value() const;
    NSInteger integer_value() const;
    // text_alignment::left, ::center.
    void set_alignment(NSInteger alignment) const;
    // Resizes the control to what its content needs, as the platform measures it.
    void size_to_fit() const;
    // Sends `action` to `target` as the control does when clicked.
    bool send_action(SEL action, id target) const;
};

class Button : public Control {
public:
    using Control::Control;
    static Retained<Button> make(NSRect frame);
    // A button that also sends its action on a right mouse down, as sendActionOn: asks
    // (GNUstep's buttons answer the left button only).
    static Retained<Button> make_answering_right_clicks(NSRect frame);
    void set_title(std::string_view title) const;
    void set_bordered(bool flag) const;
    void set_image(Image image) const;
    void set_tool_tip(std::string_view text) const;
    // Returns the previous mask.
    NSInteger send_action_on(NSEventMask mask) const;
    void set_bezel_style(NSBezelStyle style) const;
    void set_button_type(NSButtonType type) const;
    void set_key_equivalent(std::string_view key) const;
    void set_state(NSInteger state) const;
    NSInteger state() const;
    // Without tint colours (GNUstep) the control keeps the theme's colour.
    void set_content_tint_color(Color color) const;
    void set_attributed_title(AttributedString title) const;
};

class TextField : public Control {
public:
    using Control::Control;
    // Autoreleased, from labelWithString:; where that is missing (GNUstep), a text field
    // made as that call makes it: no bezel, no background, neither editable nor selectable.
    static TextField label(std::string_view text);
    static Retained<TextField> make(NSRect frame);
    void set_font(Font font) const;
    void set_text_color(Color color) const;
    void set_bezeled(bool flag) const;
    void set_draws_background(bool flag) const;
    void set_background_color(Color color) const;
    void set_editable(bool flag) const;
    void set_selectable(bool flag) const;
    // Sends the action whenever editing ends (Tab, a click elsewhere), not on Return alone.
    void set_sends_action_on_end_editing(bool flag) const;
};

class ImageView : public View {
public:
    using View::View;
    static Retained<ImageView> make(NSRect frame);
    void set_image(Image image) const;
};

class Box : public View {
public:
    using View::View;
    // A thin line across the frame (box_type::separator).
    static Retained<Box> make_separator(NSRect frame);
};

class ProgressIndicator : public View {
public:
    using View::View;
    static Retained<ProgressIndicator> make(NSRect frame);
    void set_indeterminate(bool flag) const;
    void set_min_value(double value) const;
    void set_max_value(double value) const;
    void set_double_value(double value) const;
};

class Screen;

class Window : public Object {
public:
    using Object::Object;
    static Retained<Window> make(NSRect content_rect, NSUInteger style_mask,
                                 NSUInteger backing = backing_store::buffered, bool defer = false);
    void set_released_when_closed(bool flag) const;
    void set_opaque(bool flag) const;
    void set_background_color(Color color) const;
    void set_has_shadow(bool flag) const;
    void set_alpha_value(CGFloat alpha) const;
    void set_title(std::string_view title) const;
    // Without it (GNUstep) the title bar is drawn as usual.
    void set_titlebar_appears_transparent(bool flag) const;
    void set_movable_by_window_background(bool flag) const;
    void set_level(NSInteger level) const;
    View content_view() const;
    void center() const;
    void order_front_regardless() const;
    void make_key_and_order_front(id sender = nullptr) const;
    void order_out(id sender = nullptr) const;
    void close() const;
    // Not retained, as AppKit keeps it.
    void set_delegate(id delegate) const;
    NSRect convert_rect_to_screen(NSRect rect) const;
    NSRect frame() const;
    bool is_visible() const;
    // Empty when the window is not on a screen.
    Screen screen() const;
};

class MenuItem : public Object {
public:
    using Object::Object;
    static Retained<MenuItem> make(std::string_view title, SEL action, std::string_view key_equivalent = {});
    // Autoreleased, from separatorItem.
    static MenuItem separator();
    void set_title(std::string_view title) const;
    void set_target(id target) const;
    void set_target(Object target) const { set_target(target.get()); }
    void set_enabled(bool flag) const;
    // control_state::on shows the check mark.
    void set_state(NSInteger state) const;
    NSInteger state() const;
};

class Menu : public Object {
public:
    using Object::Object;
    static Retained<Menu> make(std::string_view title);
    void add_item(MenuItem item) const;
    void insert_item(MenuItem item, NSInteger index) const;
    void remove_item(MenuItem item) const;
    // Negative when the item is not in the menu.
    NSInteger index_of_item(MenuItem item) const;
    // Off: each item is enabled as set_enabled leaves it, not by what its target answers.
    void set_autoenables_items(bool flag) const;
    // Told menuWillOpen: and menuDidClose: (not retained).
    void set_delegate(id delegate) const;
    // Pops the menu up at `location` in the view. Where popUpMenuPositioningItem: is
    // missing (GNUstep), the menu is shown as a panel of its own under the view's window,
    // inside the visible screen, until an item is chosen or pop_up is called again.
    bool pop_up(MenuItem positioning_item, NSPoint location, View in_view) const;
};

class StatusItem : public Object {
public:
    using Object::Object;
    // Empty when the item has no button, or the platform gives items none (GNUstep).
    Button button() const;
};

class StatusBar : public Object {
public:
    using Object::Object;
    // Empty where there is no system status bar (GNUstep).
    static StatusBar system();
    // The item stays in the bar while it is retained.
    Retained<StatusItem> status_item(CGFloat length) const;
};

class Application : public Object {
public:
    using Object::Object;
    static Application shared();
    // Before the shared application is made: where applications have no activation policy
    // (GNUstep), an accessory one is kept from showing its application icon instead.
    static void prepare_activation_policy(NSInteger policy);
    // False where applications have no activation policy (GNUstep).
    bool set_activation_policy(NSInteger policy) const;
    // Returns when the application terminates.
    void run() const;
    void terminate(id sender = nullptr) const;
    // Empty when there is no current event.
    Event current_event() const;
    void activate_ignoring_other_apps(bool flag) const;
};

class Screen : public Object {
public:
    using Object::Object;
    // Empty without a screen.
    static Screen main();
    NSRect frame() const;
    // The frame less the menu bar and the Dock (or what stands in for them).
    NSRect visible_frame() const;
};

class Timer : public Object {
public:
    using Object::Object;
    // Scheduled on the current run loop, which keeps it while it is valid.
    static Timer schedule(NSTimeInterval interval, id target, SEL selector, id user_info, bool repeats);
    // Also fires while a menu is being tracked, which runs the loop in a mode of its own.
    void fire_while_tracking() const;
    void invalidate() const;
};

}  // namespace kuzo::appkit
