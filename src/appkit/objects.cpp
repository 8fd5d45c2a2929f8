/*
 * Turns the typed wrapper calls into Objective-C messages. A factory looks its class up by name,
 * then either sends alloc and an initialiser, giving a Retained that owns the object, or sends a
 * convenience constructor, giving a plain handle that lives on an autorelease pool. Methods on a
 * wrapper use Object::send, which fills in the wrapped id, while messages to a class or another
 * receiver use appkit::send. The types listed with a send must match the method behind the
 * selector, since the compiler sees only a string. Text arguments travel as temporary NSStrings
 * that live until the message returns.
 */
#include "appkit/objects.hpp"

#include <string>
#include <type_traits>

#include "common/utf8.hpp"

namespace kuzo::appkit {

namespace {

// A temporary NSString for one argument; released after the call.
Retained<String> text(std::string_view utf8) { return String::make(utf8); }

// start_platform runs ahead of each lookup, so no factory here asks for a class before the
// platform has been started.
Class class_named(const char* name) {
    start_platform();
    return cls(name);
}

// The selector takes a BOOL, so the bool is converted first. The receiver is explicit because this
// is a free function, and wrappers pass get().
void set_flag(id object, const char* selector, bool flag) { appkit::send<void, BOOL>(object, selector, to_bool(flag)); }

// value_text stays alive until the function ends, so the string is valid for the whole message. A
// receiver that stores it has to hold its own copy or reference.
void set_text(id object, const char* selector, std::string_view value) {
    auto value_text = text(value);
    appkit::send<void, id>(object, selector, value_text.raw());
}

// alloc, then the initialiser `init`; the caller owns the result.
template <typename T, typename... Args>
Retained<T> alloc_init(const char* class_name, const char* init, std::type_identity_t<Args>... args) {
    // Only the initialiser's result is kept, because init may return a different object from the
    // one alloc gave, or nil.
    id fresh = appkit::send<id>(class_named(class_name), "alloc");
    // alloc/init already yields one owned reference, so it is adopted; retaining it would leave
    // one reference too many. Args cannot be deduced from the arguments, so callers name the exact
    // message types themselves.
    return Retained<T>::adopt(T(appkit::send<id, Args...>(fresh, init, args...)));
}

}  // namespace

// ---- Object ------------------------------------------------------------------

std::string Object::class_name() const { return appkit::class_name(id_); }
NSUInteger Object::retain_count() const { return send<NSUInteger>("retainCount"); }
void Object::retain() const { send<id>("retain"); }
// Retained sends this on empty handles too: after a move the source holds a null id and its
// destructor still releases it. That works because a message to nil does nothing.
void Object::release() const { send<void>("release"); }
// Defers one release to the current pool, so the caller must own the reference it gives away here.
void Object::autorelease() const { send<id>("autorelease"); }

// ---- String ------------------------------------------------------------------

Retained<String> String::make(std::string_view utf8) {
    // A string_view need not end in a zero byte, but the initialiser reads a C string. The cleaned
    // copy supplies the terminator and must outlive the call. Cleaning matters because NSString
    // returns nil for bytes that are not valid UTF-8.
    const std::string clean = lossy_utf8(utf8);
    return alloc_init<String, const char*>("NSString", "initWithUTF8String:", clean.c_str());
}

// Needs a pool in place, as the result is owned by the pool and not by the caller. The local
// buffer may go at return because NSString copies the bytes.
String String::with_utf8(std::string_view utf8) {
    const std::string clean = lossy_utf8(utf8);
    return String(appkit::send<id, const char*>(class_named("NSString"), "stringWithUTF8String:", clean.c_str()));
}

std::string String::utf8() const {
    // The buffer belongs to the platform and lasts no longer than the string or the pool, so it is
    // copied at once. A nil string yields a null pointer, which std::string must not be built
    // from, hence the empty result.
    const char* bytes = send<const char*>("UTF8String");
    return bytes == nullptr ? std::string() : std::string(bytes);
}

// Counts UTF-16 units, not bytes: "é" is two bytes in utf8() but has length 1, and an emoji of
// four bytes has length 2.
NSUInteger String::length() const { return send<NSUInteger>("length"); }

// ---- AutoreleasePool ---------------------------------------------------------

AutoreleasePool::AutoreleasePool() {
    // This class is not an Object, so send here is the namespace function and takes its receiver
    // first. The raw id is kept without a Retained because drain ends the pool.
    pool_ = send<id>(appkit::send<id>(class_named("NSAutoreleasePool"), "alloc"), "init");
}

// Drain releases what was autoreleased while this pool was current. A plain handle obtained in
// that scope may dangle afterwards unless it was wrapped with Retained::retain. Pools nest, so
// they must end in reverse order of creation, as scoped locals do.
AutoreleasePool::~AutoreleasePool() { send<void>(pool_, "drain"); }

// ---- values ------------------------------------------------------------------

Color Color::calibrated(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
    return Color(appkit::send<id, CGFloat, CGFloat, CGFloat, CGFloat>(class_named("NSColor"),
                                                             "colorWithCalibratedRed:green:blue:alpha:", red,
                                                             green, blue, alpha));
}

Color Color::clear() { return Color(appkit::send<id>(class_named("NSColor"), "clearColor")); }

// The CGColor is borrowed from the colour object, so pass it on while the colour is still alive.
CGColorRef Color::cg_color() const { return send<CGColorRef>("CGColor"); }

Font Font::system(CGFloat size) { return Font(appkit::send<id, CGFloat>(class_named("NSFont"), "systemFontOfSize:", size)); }

Font Font::bold_system(CGFloat size) {
    return Font(appkit::send<id, CGFloat>(class_named("NSFont"), "boldSystemFontOfSize:", size));
}

// The value must not be empty, because NSDictionary raises an exception for a nil object. The
// dictionary copies its key and retains its value, so key_text can be released on return.
Dictionary Dictionary::with_object(Object value, std::string_view key) {
    auto key_text = text(key);
    return Dictionary(
        appkit::send<id, id, id>(class_named("NSDictionary"), "dictionaryWithObject:forKey:", value.get(), key_text.raw()));
}

Retained<AttributedString> AttributedString::make(std::string_view string, Dictionary attributes) {
    auto string_text = text(string);
    return alloc_init<AttributedString, id, id>("NSAttributedString", "initWithString:attributes:", string_text.raw(),
                                                attributes.get());
}

// The attribute dictionary is autoreleased, so a pool must be in place. An empty colour is not
// allowed, for the reason given at Dictionary::with_object.
Retained<AttributedString> AttributedString::with_color(std::string_view string, Color color) {
    return make(string, Dictionary::with_object(color, foreground_color_attribute));
}

Retained<Image> Image::from_file(std::string_view path) {
    auto path_text = text(path);
    // When loading fails, init gives back nil and has already disposed of the allocated object.
    // The adopted Retained is then empty and owns nothing, so test it before use.
    return alloc_init<Image, id>("NSImage", "initWithContentsOfFile:", path_text.raw());
}

void Image::set_template(bool flag) const { set_flag(get(), "setTemplate:", flag); }
NSSize Image::size() const { return send<NSSize>("size"); }

NSUInteger Event::type() const { return send<NSUInteger>("type"); }

// ---- layers and views --------------------------------------------------------

void Layer::set_background_color(CGColorRef color) const { send<void, CGColorRef>("setBackgroundColor:", color); }
void Layer::set_border_color(CGColorRef color) const { send<void, CGColorRef>("setBorderColor:", color); }
void Layer::set_border_width(CGFloat width) const { send<void, CGFloat>("setBorderWidth:", width); }
void Layer::set_corner_radius(CGFloat radius) const { send<void, CGFloat>("setCornerRadius:", radius); }
// A corner radius alone rounds the layer's background and border. Contents and sublayers are
// clipped to the rounded shape only with this flag on.
void Layer::set_masks_to_bounds(bool flag) const { set_flag(get(), "setMasksToBounds:", flag); }

namespace {
// Shared by the view classes, which all start from initWithFrame:. The caller owns the result, and
// T only selects the wrapper type, so class_name has to name the matching platform class.
template <typename T>
Retained<T> make_view(const char* class_name, NSRect frame) {
    return alloc_init<T, NSRect>(class_name, "initWithFrame:", frame);
}
}  // namespace

Retained<View> View::make(NSRect frame) { return make_view<View>("NSView", frame); }
// The parent retains the child, so the caller's Retained may be dropped once the view has been
// added.
void View::add_subview(View child) const { send<void, id>("addSubview:", child.get()); }
void View::set_frame(NSRect frame) const { send<void, NSRect>("setFrame:", frame); }
void View::scroll_point(NSPoint point) const { send<void, NSPoint>("scrollPoint:", point); }
NSRect View::frame() const { return send<NSRect>("frame"); }
// Empty while the view is not in a window.
Window View::window() const { return Window(send<id>("window")); }
void View::set_wants_layer(bool flag) const { set_flag(get(), "setWantsLayer:", flag); }
// Can be empty until set_wants_layer(true) has been called. Setters on an empty layer are messages
// to nil and change nothing, so turn the layer on before styling it.
Layer View::layer() const { return Layer(send<id>("layer")); }

Retained<ScrollView> ScrollView::make(NSRect frame) { return make_view<ScrollView>("NSScrollView", frame); }
void ScrollView::set_has_vertical_scroller(bool flag) const { set_flag(get(), "setHasVerticalScroller:", flag); }
void ScrollView::set_autohides_scrollers(bool flag) const { set_flag(get(), "setAutohidesScrollers:", flag); }
void ScrollView::set_draws_background(bool flag) const { set_flag(get(), "setDrawsBackground:", flag); }
// The scroll view retains its document, as add_subview does for a child.
void ScrollView::set_document_view(View document) const { send<void, id>("setDocumentView:", document.get()); }
NSSize ScrollView::content_size() const { return send<NSSize>("contentSize"); }

// Controls do not retain their target, so whoever sets it must keep the target alive as long as
// the control can send its action.
void Control::set_target(id target) const { send<void, id>("setTarget:", target); }
void Control::set_action(SEL action) const { send<void, SEL>("setAction:", action); }
void Control::set_tag(NSInteger tag) const { send<void, NSInteger>("setTag:", tag); }
NSInteger Control::tag() const { return send<NSInteger>("tag"); }
void Control::set_enabled(bool flag) const { set_flag(get(), "setEnabled:", flag); }
void Control::set_string_value(std::string_view value) const { set_text(get(), "setStringValue:", value); }
// The NSString is only borrowed; utf8() copies its text before the handle is dropped.
std::string Control::string_value() const { return String(send<id>("stringValue")).utf8(); }
NSInteger Control::integer_value() const { return send<NSInteger>("integerValue"); }

Retained<Button> Button::make(NSRect frame) { return make_view<Button>("NSButton", frame); }
void Button::set_title(std::string_view title) const { set_text(get(), "setTitle:", title); }
void Button::set_image(Image image) const { send<void, id>("setImage:", image.get()); }
void Button::set_tool_tip(std::string_view tip) const { set_text(get(), "setToolTip:", tip); }
// The mask has one bit per event type, at the position of the type's number. Left and right mouse
// up are types 2 and 4, so asking for both is 4 | 16 = 20.
NSInteger Button::send_action_on(NSEventMask mask) const { return send<NSInteger, NSEventMask>("sendActionOn:", mask); }
void Button::set_bezel_style(NSUInteger style) const { send<void, NSUInteger>("setBezelStyle:", style); }
void Button::set_button_type(NSUInteger type) const { send<void, NSUInteger>("setButtonType:", type); }
void Button::set_key_equivalent(std::string_view key) const { set_text(get(), "setKeyEquivalent:", key); }
void Button::set_state(NSInteger state) const { send<void, NSInteger>("setState:", state); }
NSInteger Button::state() const { return send<NSInteger>("state"); }
void Button::set_content_tint_color(Color color) const { send<void, id>("setContentTintColor:", color.get()); }
void Button::set_attributed_title(AttributedString title) const {
    send<void, id>("setAttributedTitle:", title.get());
}

TextField TextField::label(std::string_view string) {
    // The temporary is released on return while the field keeps its own text. Unlike make, this
    // returns an unowned handle.
    auto string_text = text(string);
    return TextField(appkit::send<id, id>(class_named("NSTextField"), "labelWithString:", string_text.raw()));
}
Retained<TextField> TextField::make(NSRect frame) { return make_view<TextField>("NSTextField", frame); }
void TextField::set_font(Font font) const { send<void, id>("setFont:", font.get()); }
void TextField::set_text_color(Color color) const { send<void, id>("setTextColor:", color.get()); }
void TextField::set_bezeled(bool flag) const { set_flag(get(), "setBezeled:", flag); }
void TextField::set_draws_background(bool flag) const { set_flag(get(), "setDrawsBackground:", flag); }
// The colour shows only while the field draws its background, so pair it with
// set_draws_background(true).
void TextField::set_background_color(Color color) const { send<void, id>("setBackgroundColor:", color.get()); }

Retained<ImageView> ImageView::make(NSRect frame) { return make_view<ImageView>("NSImageView", frame); }
void ImageView::set_image(Image image) const { send<void, id>("setImage:", image.get()); }

Retained<ProgressIndicator> ProgressIndicator::make(NSRect frame) {
    return make_view<ProgressIndicator>("NSProgressIndicator", frame);
}
// A new NSProgressIndicator is indeterminate. Pass false before relying on set_double_value, or
// the value is not shown.
void ProgressIndicator::set_indeterminate(bool flag) const { set_flag(get(), "setIndeterminate:", flag); }
void ProgressIndicator::set_min_value(double value) const { send<void, double>("setMinValue:", value); }
void ProgressIndicator::set_max_value(double value) const { send<void, double>("setMaxValue:", value); }
// The filled share is measured between the minimum and the maximum: with 0 and 200, a value of 50
// fills a quarter of the bar.
void ProgressIndicator::set_double_value(double value) const { send<void, double>("setDoubleValue:", value); }

// ---- windows -----------------------------------------------------------------

Retained<Window> Window::make(NSRect content_rect, NSUInteger style_mask, NSUInteger backing, bool defer) {
    // The listed types follow the order of the selector's parts. Style bits are combined with or:
    // titled, closable and resizable give 1 + 2 + 8 = 11.
    return alloc_init<Window, NSRect, NSUInteger, NSUInteger, BOOL>(
        "NSWindow", "initWithContentRect:styleMask:backing:defer:", content_rect, style_mask, backing, to_bool(defer));
}
// An NSWindow made in code releases itself on close by default. A Retained<Window> owns a
// reference as well, so pass false before closing such a window; otherwise that reference is
// released twice.
void Window::set_released_when_closed(bool flag) const { set_flag(get(), "setReleasedWhenClosed:", flag); }
// For a see-through window, pass false here and also set a background colour with transparency.
void Window::set_opaque(bool flag) const { set_flag(get(), "setOpaque:", flag); }
void Window::set_background_color(Color color) const { send<void, id>("setBackgroundColor:", color.get()); }
void Window::set_has_shadow(bool flag) const { set_flag(get(), "setHasShadow:", flag); }
void Window::set_alpha_value(CGFloat alpha) const { send<void, CGFloat>("setAlphaValue:", alpha); }
void Window::set_title(std::string_view title) const { set_text(get(), "setTitle:", title); }
void Window::set_titlebar_appears_transparent(bool flag) const { set_flag(get(), "setTitlebarAppearsTransparent:", flag); }
void Window::set_movable_by_window_background(bool flag) const { set_flag(get(), "setMovableByWindowBackground:", flag); }
View Window::content_view() const { return View(send<id>("contentView")); }
void Window::center() const { send<void>("center"); }
// Shows the window even when the app is not active, and does not make it the key window.
void Window::order_front_regardless() const { send<void>("orderFrontRegardless"); }
void Window::make_key_and_order_front(id sender) const { send<void, id>("makeKeyAndOrderFront:", sender); }
// Hides the window without closing it, so it can be ordered front again later.
void Window::order_out(id sender) const { send<void, id>("orderOut:", sender); }
void Window::close() const { send<void>("close"); }
NSRect Window::convert_rect_to_screen(NSRect rect) const { return send<NSRect, NSRect>("convertRectToScreen:", rect); }

// ---- menus and the status bar --------------------------------------------------

Retained<MenuItem> MenuItem::make(std::string_view title, SEL action, std::string_view key_equivalent) {
    // Both temporaries must live until the initialiser returns. An omitted key equivalent still
    // goes in as an NSString object, because the initialiser does not accept nil there.
    auto title_text = text(title);
    auto key_text = text(key_equivalent);
    return alloc_init<MenuItem, id, SEL, id>("NSMenuItem", "initWithTitle:action:keyEquivalent:", title_text.raw(),
                                             action, key_text.raw());
}
MenuItem MenuItem::separator() { return MenuItem(appkit::send<id>(class_named("NSMenuItem"), "separatorItem")); }
void MenuItem::set_title(std::string_view title) const { set_text(get(), "setTitle:", title); }
// The item does not retain its target, so the target must outlive it. With a nil target the action
// is looked up along the responder chain.
void MenuItem::set_target(id target) const { send<void, id>("setTarget:", target); }
// Menus enable and disable their items automatically by default, and this value takes lasting
// effect only in a menu where that is turned off.
void MenuItem::set_enabled(bool flag) const { set_flag(get(), "setEnabled:", flag); }

Retained<Menu> Menu::make(std::string_view title) {
    auto title_text = text(title);
    return alloc_init<Menu, id>("NSMenu", "initWithTitle:", title_text.raw());
}
void Menu::add_item(MenuItem item) const { send<void, id>("addItem:", item.get()); }
// The index may run from 0 to the number of items, the latter appending. The item must not already
// belong to another menu.
void Menu::insert_item(MenuItem item, NSInteger index) const {
    send<void, id, NSInteger>("insertItem:atIndex:", item.get(), index);
}
void Menu::remove_item(MenuItem item) const { send<void, id>("removeItem:", item.get()); }
NSInteger Menu::index_of_item(MenuItem item) const {
    // A message to a nil menu must still read as "absent".
    if (id_ == nullptr) {
        // nil would answer 0, which reads as the position of the first item.
        return -1;
    }
    return send<NSInteger, id>("indexOfItem:", item.get());
}
bool Menu::pop_up(MenuItem positioning_item, NSPoint location, View in_view) const {
    // Returns only after the menu has closed, with true when an item was chosen. The location is
    // in the view's coordinates, or in screen coordinates when in_view is empty.
    return send<BOOL, id, NSPoint, id>("popUpMenuPositioningItem:atLocation:inView:", positioning_item.get(),
                                       location, in_view.get()) != no;
}

Button StatusItem::button() const { return Button(send<id>("button")); }

StatusBar StatusBar::system() { return StatusBar(appkit::send<id>(class_named("NSStatusBar"), "systemStatusBar")); }

Retained<StatusItem> StatusBar::status_item(CGFloat length) const {
    // The platform hands back an item the caller does not own, so a reference is added here;
    // adopting it would release one too many. Dropping the last reference takes the item out of
    // the bar.
    return Retained<StatusItem>::retain(StatusItem(send<id, CGFloat>("statusItemWithLength:", length)));
}

Application Application::shared() {
    // The first call creates the application object, and later calls return the same one.
    return Application(appkit::send<id>(class_named("NSApplication"), "sharedApplication"));
}
bool Application::set_activation_policy(NSInteger policy) const {
    // False means the platform refused the change.
    return send<BOOL, NSInteger>("setActivationPolicy:", policy) != no;
}
void Application::run() const { send<void>("run"); }
void Application::terminate(id sender) const { send<void, id>("terminate:", sender); }
// The event is borrowed, so retain it if it is needed after the current handler returns.
Event Application::current_event() const { return Event(send<id>("currentEvent")); }
void Application::activate_ignoring_other_apps(bool flag) const { set_flag(get(), "activateIgnoringOtherApps:", flag); }

Timer Timer::schedule(NSTimeInterval interval, id target, SEL selector, id user_info, bool repeats) {
    // The timer retains target and user_info until it is invalidated, so a repeating timer keeps
    // its target alive until then. A timer that does not repeat invalidates itself after firing.
    // It fires only while the run loop of the scheduling thread is running.
    return Timer(appkit::send<id, NSTimeInterval, id, SEL, id, BOOL>(
        class_named("NSTimer"), "scheduledTimerWithTimeInterval:target:selector:userInfo:repeats:", interval,
        target, selector, user_info, to_bool(repeats)));
}
// Call it on the thread that scheduled the timer. The run loop then lets go of the timer, so a
// plain handle may dangle afterwards and should be cleared.
void Timer::invalidate() const { send<void>("invalidate"); }

}  // namespace kuzo::appkit
