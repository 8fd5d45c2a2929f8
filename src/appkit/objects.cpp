/*
 * Turns calls on small C++ handles into Objective-C messages to AppKit and GNUstep objects. A
 * wrapper converts its arguments (bool to BOOL, UTF-8 to a temporary NSString), sends the message
 * that the api constants describe, and wraps the answer in a handle again. Creation runs through
 * alloc_init, which hands the new reference to a Retained; results of convenience constructors are
 * autoreleased, so callers need a pool in place and must retain what they want to keep. Where a
 * message may be missing, send_if_answered gives an optional, and an empty one selects the
 * fallback. The largest fallbacks are in TextField::label, Menu::pop_up, which hands over to the
 * menu panel, and Application::prepare_activation_policy, which must run before the shared
 * application exists.
 */
#include "appkit/objects.hpp"

#include <string>
#include <type_traits>

#include "appkit/menu_panel.hpp"
#include "common/utf8.hpp"

namespace kuzo::appkit {

namespace {

// A temporary NSString for one argument; released after the call.
Retained<String> text(std::string_view utf8) { return String::make(utf8); }

// M is left open so that one helper serves all the flag setters, whatever type their message
// constant has. The flag goes through to_bool because the message takes the platform's BOOL, not a
// C++ bool.
template <typename M>
void set_flag(id object, const M& message, bool flag) {
    send(object, message, to_bool(flag));
}

// The NSString made here is released on return, so this suits only setters that copy or retain
// their argument, as AppKit's text properties do.
template <typename M>
void set_text(id object, const M& message, std::string_view value) {
    // Held in a named variable so that the string is alive while the message is sent.
    auto value_text = text(value);
    send(object, message, value_text.raw());
}

// alloc, then the initialiser `init`; the caller owns the result.
template <typename T, typename R, typename... Args>
Retained<T> alloc_init(const char* class_name, const Message<R, Args...>& init, std::type_identity_t<Args>... args) {
    // The initialiser may return another object than alloc did, or nil on failure, so only what
    // init returns is adopted and the alloc result is not used again. The type_identity_t in the
    // signature leaves the argument types to be fixed by the message alone; arguments then convert
    // to them as in a plain call.
    id fresh = send<id>(as_id(message_class(class_name)), sel(api::object_alloc.selector));
    return Retained<T>::adopt(T(send(fresh, init, args...)));
}

}  // namespace

// ---- Object ------------------------------------------------------------------

std::string Object::class_name() const { return appkit::class_name(id_); }
// For diagnosis at most: the platform may hold references of its own, so the count does not tell
// who owns the object.
NSUInteger Object::retain_count() const { return appkit::send(id_, api::object_retain_count); }
void Object::retain() const { appkit::send(id_, api::object_retain); }
// Retained's destructor calls this on empty handles as well, for instance after a move or
// detach(), so a message to nil has to remain harmless.
void Object::release() const { appkit::send(id_, api::object_release); }
// Gives the caller's reference to the innermost pool, which releases it later; the handle stays
// usable until that pool drains.
void Object::autorelease() const { appkit::send(id_, api::object_autorelease); }

// ---- String ------------------------------------------------------------------

Retained<String> String::make(std::string_view utf8) {
    // A string_view need not end in a NUL, which the C string initialiser relies on; the
    // std::string supplies one and must outlive the call. Undecodable bytes are replaced first
    // because the initialiser answers nil for malformed UTF-8.
    const std::string clean = lossy_utf8(utf8);
    return alloc_init<String>("NSString", api::string_init_utf8, clean.c_str());
}

// Same preparation as make(), but the result belongs to the pool, so the caller has nothing to
// release.
String String::with_utf8(std::string_view utf8) {
    const std::string clean = lossy_utf8(utf8);
    return String(appkit::send(api::string_with_utf8, clean.c_str()));
}

// The bytes from UTF8String live no longer than the string or the current pool, so they are copied
// at once. A null pointer, as from a nil string, becomes an empty std::string, since constructing
// one from null is undefined; callers cannot tell the two cases apart.
std::string String::utf8() const {
    const char* bytes = appkit::send(id_, api::string_utf8);
    return bytes == nullptr ? std::string() : std::string(bytes);
}

// Counts UTF-16 units, not bytes or characters: "é" is 2 bytes in UTF-8 and counts 1, an emoji
// beyond the basic plane is 4 bytes and counts 2. Do not use it to size a UTF-8 buffer.
NSUInteger String::length() const { return appkit::send(id_, api::string_length); }

// ---- AutoreleasePool ---------------------------------------------------------

AutoreleasePool::AutoreleasePool() {
    // Pools form a stack for the thread, so they must end in the reverse order of their making.
    // Keep the object in a local scope, which ensures that.
    pool_ =
        send(send<id>(as_id(message_class("NSAutoreleasePool")), sel(api::object_alloc.selector)), api::object_init);
}

// Draining also gives up the pool itself, so no release follows. Plain handles to objects
// autoreleased inside the scope, such as those from Color::clear() or TextField::label(), must not
// be used after this unless they were retained.
AutoreleasePool::~AutoreleasePool() { send(pool_, api::pool_drain); }

// ---- values ------------------------------------------------------------------

Color Color::calibrated(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
    return Color(appkit::send(api::color_calibrated, red, green, blue, alpha));
}

Color Color::clear() { return Color(appkit::send(api::color_clear)); }

// The result is borrowed: the caller must not release it, and should retain it to use it beyond
// the colour's life.
CGColorRef Color::cg_color() const { return send_if_answered(id_, api::color_cg_color).value_or(nullptr); }

Font Font::system(CGFloat size) { return Font(appkit::send(api::font_system, size)); }

Font Font::bold_system(CGFloat size) { return Font(appkit::send(api::font_bold_system, size)); }

// The dictionary copies the key and retains the value, so the temporary key may go on return.
// `value` must not be empty: a dictionary cannot hold nil and raises an exception.
Dictionary Dictionary::with_object(Object value, std::string_view key) {
    auto key_text = text(key);
    return Dictionary(appkit::send(api::dictionary_with_object, value.get(), key_text.raw()));
}

// `attributes` is needed only for the call; the attributed string keeps what it uses of it.
Retained<AttributedString> AttributedString::make(std::string_view string, Dictionary attributes) {
    auto string_text = text(string);
    return alloc_init<AttributedString>("NSAttributedString", api::attributed_string_init, string_text.raw(),
                                        attributes.get());
}

Retained<AttributedString> AttributedString::with_color(std::string_view string, Color color) {
    return make(string, Dictionary::with_object(color, foreground_color_attribute));
}

Retained<AttributedString> AttributedString::centred_with_color(std::string_view string, Color color) {
    // This alloc/init gives a reference that no Retained holds, so it has to be released by hand
    // below.
    const id style = send(send<id>(as_id(message_class("NSMutableParagraphStyle")), sel(api::object_alloc.selector)),
                          api::object_init);
    send(style, api::paragraph_style_set_alignment, text_alignment::center);
    // Autoreleased, unlike the style: it needs no release here and lasts through the call to
    // make().
    const id attributes = send<id>(as_id(message_class("NSMutableDictionary")), sel(api::dictionary_empty.selector));
    auto color_key = text(foreground_color_attribute);
    auto style_key = text(paragraph_style_attribute);
    // `color` must not be empty, as setObject:forKey: raises an exception for nil.
    send(attributes, api::mutable_dictionary_set_object, color.get(), color_key.raw());
    send(attributes, api::mutable_dictionary_set_object, style, style_key.raw());
    // Gives up the reference from alloc; the dictionary has retained the style by now. Released
    // before the insertion above, the style would be gone when it is added.
    send(style, api::object_release);
    return make(string, Dictionary(attributes));
}

// On a file it cannot read, the initialiser disposes of the allocated object and answers nil, so
// the Retained comes back empty and owes no release.
Retained<Image> Image::from_file(std::string_view path) {
    auto path_text = text(path);
    return alloc_init<Image>("NSImage", api::image_init_file, path_text.raw());
}

void Image::set_template(bool flag) const { send_if_answered(id_, api::image_set_template, to_bool(flag)); }
NSSize Image::size() const { return appkit::send(id_, api::image_size); }

NSUInteger Event::type() const { return appkit::send(id_, api::event_type); }

// ---- layers and views --------------------------------------------------------

void Layer::set_background_color(CGColorRef color) const {
    // A null colour is passed on and leaves the layer without a background, which is also what the
    // Color overload does when cg_color() has nothing to give.
    send_if_answered(id_, api::layer_set_background_color, color);
}
void Layer::set_border_color(CGColorRef color) const { send_if_answered(id_, api::layer_set_border_color, color); }
void Layer::set_border_width(CGFloat width) const { send_if_answered(id_, api::layer_set_border_width, width); }
// Rounds the layer's background and border; what lies inside is clipped to the curve only with
// set_masks_to_bounds(true).
void Layer::set_corner_radius(CGFloat radius) const { send_if_answered(id_, api::layer_set_corner_radius, radius); }
void Layer::set_masks_to_bounds(bool flag) const {
    send_if_answered(id_, api::layer_set_masks_to_bounds, to_bool(flag));
}

namespace {
// Works for classes whose initialiser is initWithFrame:. Nothing checks that `class_name` fits T,
// so the caller must name T's class or a subclass of it, as make_answering_right_clicks does with
// its own button class.
template <typename T>
Retained<T> make_view(const char* class_name, NSRect frame) {
    return alloc_init<T>(class_name, api::view_init_frame, frame);
}
}  // namespace

Retained<View> View::make(NSRect frame) { return make_view<View>("NSView", frame); }
// The parent retains the child, so the caller may drop its Retained afterwards.
void View::add_subview(View child) const { appkit::send(id_, api::view_add_subview, child.get()); }
// The rectangle is in the superview's coordinates, not the window's or the screen's.
void View::set_frame(NSRect frame) const { appkit::send(id_, api::view_set_frame, frame); }
void View::scroll_point(NSPoint point) const { appkit::send(id_, api::view_scroll_point, point); }
NSRect View::frame() const { return appkit::send(id_, api::view_frame); }
void View::set_menu(Menu menu) const { appkit::send(id_, api::responder_set_menu, menu.get()); }
// Empty while the view is in no window; Menu::pop_up tests for that before it places its panel.
Window View::window() const { return Window(appkit::send(id_, api::view_window)); }
void View::set_wants_layer(bool flag) const { send_if_answered(id_, api::view_set_wants_layer, to_bool(flag)); }
// Empty also where layers exist but the view has none yet, so call set_wants_layer(true) first.
Layer View::layer() const { return Layer(send_if_answered(id_, api::view_layer).value_or(nullptr)); }

Retained<ScrollView> ScrollView::make(NSRect frame) { return make_view<ScrollView>("NSScrollView", frame); }
void ScrollView::set_has_vertical_scroller(bool flag) const {
    set_flag(id_, api::scroll_set_has_vertical_scroller, flag);
}
void ScrollView::set_autohides_scrollers(bool flag) const { set_flag(id_, api::scroll_set_autohides_scrollers, flag); }
void ScrollView::set_draws_background(bool flag) const { set_flag(id_, api::scroll_set_draws_background, flag); }
// The scroll view retains the document and replaces the one it had.
void ScrollView::set_document_view(View document) const {
    appkit::send(id_, api::scroll_set_document_view, document.get());
}
NSSize ScrollView::content_size() const { return appkit::send(id_, api::scroll_content_size); }

// The control does not retain its target, so the target must outlive the control or be cleared
// here with a null one.
void Control::set_target(id target) const { appkit::send(id_, api::control_set_target, target); }
void Control::set_action(SEL action) const { appkit::send(id_, api::control_set_action, action); }
void Control::set_tag(NSInteger tag) const { appkit::send(id_, api::control_set_tag, tag); }
NSInteger Control::tag() const { return appkit::send(id_, api::control_tag); }
void Control::set_enabled(bool flag) const { set_flag(id_, api::control_set_enabled, flag); }
void Control::set_string_value(std::string_view value) const { set_text(id_, api::control_set_string_value, value); }
// The NSString is borrowed from the control; utf8() copies its text out, so the result stays valid
// when the control changes.
std::string Control::string_value() const { return String(appkit::send(id_, api::control_string_value)).utf8(); }
NSInteger Control::integer_value() const { return appkit::send(id_, api::control_integer_value); }
void Control::set_alignment(NSInteger alignment) const { appkit::send(id_, api::control_set_alignment, alignment); }
void Control::size_to_fit() const { appkit::send(id_, api::control_size_to_fit); }
// A null target lets the application look for a receiver along the responder chain. The answer is
// compared with `no` because BOOL can be a plain char type; false means that nobody took the
// action.
bool Control::send_action(SEL action, id target) const {
    return appkit::send(id_, api::control_send_action, action, target) != no;
}

Retained<Button> Button::make(NSRect frame) { return make_view<Button>("NSButton", frame); }

namespace {
// Class names are shared by the whole process, hence the prefix. The same constant serves to look
// the class up, to register it and to instantiate it, so the three cannot drift apart.
constexpr const char* right_click_button_class = "kuzo_appkit::RightClickButton";

// Replaces NSButton's own handling without calling it, so a right click does not go on to open a
// context menu. Action and target are read at the click, so later changes through set_action and
// set_target take effect.
void right_mouse_down(id self, SEL, id) {
    appkit::send(self, api::control_send_action, appkit::send(self, api::control_action),
                 appkit::send(self, api::control_target));
}
}  // namespace

Retained<Button> Button::make_answering_right_clicks(NSRect frame) {
    // The runtime accepts a name only once, so the class is built on the first call; later calls
    // find it registered and go straight to make_view. The class stays registered for the life of
    // the process.
    if (cls(right_click_button_class) == nullptr) {
        // Without the class the button is a plain one: right clicks then do what the platform does.
        auto built = ClassBuilder(right_click_button_class, message_class("NSButton"))
                         .method<void, id>(api::responder_right_mouse_down.selector, &right_mouse_down)
                         .finish();
        if (!built) return make(frame);
    }
    return make_view<Button>(right_click_button_class, frame);
}

void Button::set_bordered(bool flag) const { set_flag(id_, api::button_set_bordered, flag); }
void Button::set_title(std::string_view title) const { set_text(id_, api::button_set_title, title); }
void Button::set_image(Image image) const { appkit::send(id_, api::button_set_image, image.get()); }
void Button::set_tool_tip(std::string_view tip) const { set_text(id_, api::view_set_tool_tip, tip); }
NSInteger Button::send_action_on(NSEventMask mask) const {
    return appkit::send(id_, api::control_send_action_on, static_cast<NSSendActionMask>(mask));
}
void Button::set_bezel_style(NSBezelStyle style) const { appkit::send(id_, api::button_set_bezel_style, style); }
void Button::set_button_type(NSButtonType type) const { appkit::send(id_, api::button_set_button_type, type); }
void Button::set_key_equivalent(std::string_view key) const { set_text(id_, api::button_set_key_equivalent, key); }
void Button::set_state(NSInteger state) const { appkit::send(id_, api::button_set_state, state); }
NSInteger Button::state() const { return appkit::send(id_, api::button_state); }
void Button::set_content_tint_color(Color color) const {
    send_if_answered(id_, api::button_set_content_tint_color, color.get());
}
// The string's own attributes decide colour and alignment, so build it with centred_with_color for
// a centred title.
void Button::set_attributed_title(AttributedString title) const {
    appkit::send(id_, api::button_set_attributed_title, title.get());
}

TextField TextField::label(std::string_view string) {
    auto string_text = text(string);
    // The optional tells whether the class answers the message, not whether the field is good;
    // when it does, the autoreleased field is returned as it comes.
    if (const auto made = send_if_answered(api::text_field_label, string_text.raw())) return TextField(*made);
    // The field starts with an empty frame, so the caller must give it a size with set_frame or
    // size_to_fit before it can be seen.
    auto field = make(NSRect{});
    field->set_bezeled(false);
    field->set_draws_background(false);
    field->set_editable(false);
    field->set_selectable(false);
    field->set_string_value(string);
    // autorelease() passes the one owned reference to the pool, and detach() then empties the
    // Retained so that its destructor does not release it again. Both are needed: without detach()
    // the reference would be given up twice, without autorelease() it would leak.
    field->autorelease();
    return field.detach();
}
Retained<TextField> TextField::make(NSRect frame) { return make_view<TextField>("NSTextField", frame); }
void TextField::set_font(Font font) const { appkit::send(id_, api::control_set_font, font.get()); }
void TextField::set_text_color(Color color) const { appkit::send(id_, api::text_field_set_text_color, color.get()); }
void TextField::set_bezeled(bool flag) const { set_flag(id_, api::text_field_set_bezeled, flag); }
void TextField::set_draws_background(bool flag) const { set_flag(id_, api::text_field_set_draws_background, flag); }
// Shows only while set_draws_background is on.
void TextField::set_background_color(Color color) const {
    appkit::send(id_, api::text_field_set_background_color, color.get());
}
void TextField::set_editable(bool flag) const { set_flag(id_, api::text_field_set_editable, flag); }
void TextField::set_sends_action_on_end_editing(bool flag) const {
    // The setting belongs to the control's cell, so the message goes there rather than to the
    // field.
    set_flag(appkit::send(id_, api::control_cell), api::cell_set_sends_action_on_end_editing, flag);
}
void TextField::set_selectable(bool flag) const { set_flag(id_, api::text_field_set_selectable, flag); }

Retained<Box> Box::make_separator(NSRect frame) {
    auto box = make_view<Box>("NSBox", frame);
    appkit::send(box->get(), api::box_set_box_type, box_type::separator);
    return box;
}

Retained<ImageView> ImageView::make(NSRect frame) { return make_view<ImageView>("NSImageView", frame); }
void ImageView::set_image(Image image) const { appkit::send(id_, api::image_view_set_image, image.get()); }

Retained<ProgressIndicator> ProgressIndicator::make(NSRect frame) {
    return make_view<ProgressIndicator>("NSProgressIndicator", frame);
}
// An indeterminate bar shows activity instead of an amount, so turn this off for the value to
// count. With a range of 0 to 200, a value of 50 then fills a quarter.
void ProgressIndicator::set_indeterminate(bool flag) const { set_flag(id_, api::progress_set_indeterminate, flag); }
void ProgressIndicator::set_min_value(double value) const { appkit::send(id_, api::progress_set_min_value, value); }
void ProgressIndicator::set_max_value(double value) const { appkit::send(id_, api::progress_set_max_value, value); }
void ProgressIndicator::set_double_value(double value) const {
    appkit::send(id_, api::progress_set_double_value, value);
}

// ---- windows -----------------------------------------------------------------

Retained<Window> Window::make(NSRect content_rect, NSUInteger style_mask, NSUInteger backing, bool defer) {
    // `content_rect` excludes the title bar while frame() includes it, so for a titled window the
    // frame is taller than the rectangle given here.
    return alloc_init<Window>("NSWindow", api::window_init, content_rect, style_mask, backing, to_bool(defer));
}
// A window made in code starts with this on, and close() would then release it once more than its
// Retained accounts for. Turn it off for a window held in a Retained before it can be closed.
void Window::set_released_when_closed(bool flag) const { set_flag(id_, api::window_set_released_when_closed, flag); }
// A see-through window needs this off together with a clear background colour.
void Window::set_opaque(bool flag) const { set_flag(id_, api::window_set_opaque, flag); }
void Window::set_background_color(Color color) const {
    appkit::send(id_, api::window_set_background_color, color.get());
}
void Window::set_has_shadow(bool flag) const { set_flag(id_, api::window_set_has_shadow, flag); }
void Window::set_alpha_value(CGFloat alpha) const { appkit::send(id_, api::window_set_alpha_value, alpha); }
void Window::set_title(std::string_view title) const { set_text(id_, api::window_set_title, title); }
void Window::set_titlebar_appears_transparent(bool flag) const {
    send_if_answered(id_, api::window_set_titlebar_appears_transparent, to_bool(flag));
}
void Window::set_movable_by_window_background(bool flag) const {
    set_flag(id_, api::window_set_movable_by_background, flag);
}
void Window::set_level(NSInteger level) const { appkit::send(id_, api::window_set_level, level); }
View Window::content_view() const { return View(appkit::send(id_, api::window_content_view)); }
void Window::center() const { appkit::send(id_, api::window_center); }
void Window::order_front_regardless() const { appkit::send(id_, api::window_order_front_regardless); }
void Window::make_key_and_order_front(id sender) const {
    appkit::send(id_, api::window_make_key_and_order_front, sender);
}
// Hides the window without closing it, so it can be ordered in again.
void Window::order_out(id sender) const { appkit::send(id_, api::window_order_out, sender); }
void Window::close() const { appkit::send(id_, api::window_close); }
void Window::set_delegate(id delegate) const { appkit::send(id_, api::window_set_delegate, delegate); }
NSRect Window::convert_rect_to_screen(NSRect rect) const {
    return appkit::send(id_, api::window_convert_rect_to_screen, rect);
}
NSRect Window::frame() const { return appkit::send(id_, api::window_frame); }
bool Window::is_visible() const { return appkit::send(id_, api::window_is_visible) != no; }
Screen Window::screen() const { return Screen(appkit::send(id_, api::window_screen)); }

// ---- menus and the status bar --------------------------------------------------

Retained<MenuItem> MenuItem::make(std::string_view title, SEL action, std::string_view key_equivalent) {
    // Title and key equivalent go in as NSString objects even when the caller leaves the key out,
    // because the initialiser does not accept nil for them.
    auto title_text = text(title);
    auto key_text = text(key_equivalent);
    return alloc_init<MenuItem>("NSMenuItem", api::menu_item_init, title_text.raw(), action, key_text.raw());
}
MenuItem MenuItem::separator() { return MenuItem(appkit::send(api::menu_item_separator)); }
void MenuItem::set_title(std::string_view title) const { set_text(id_, api::menu_item_set_title, title); }
// Not retained: the target must live as long as the item can be chosen.
void MenuItem::set_target(id target) const { appkit::send(id_, api::menu_item_set_target, target); }
void MenuItem::set_enabled(bool flag) const { set_flag(id_, api::menu_item_set_enabled, flag); }
void MenuItem::set_state(NSInteger state) const { appkit::send(id_, api::menu_item_set_state, state); }
NSInteger MenuItem::state() const { return appkit::send(id_, api::menu_item_state); }

Retained<Menu> Menu::make(std::string_view title) {
    auto title_text = text(title);
    return alloc_init<Menu>("NSMenu", api::menu_init_title, title_text.raw());
}
// The menu retains the item. An item belongs to one menu at a time, so take it out of its old menu
// before adding it to another.
void Menu::add_item(MenuItem item) const { appkit::send(id_, api::menu_add_item, item.get()); }
// `index` runs from 0 to the number of items, that last value appending: a menu of 3 items takes 0
// to 3. Beyond that the platform raises an exception.
void Menu::insert_item(MenuItem item, NSInteger index) const {
    appkit::send(id_, api::menu_insert_item, item.get(), index);
}
// The menu gives up its reference, so hold a Retained to the item if it is to be inserted again.
void Menu::remove_item(MenuItem item) const { appkit::send(id_, api::menu_remove_item, item.get()); }
void Menu::set_autoenables_items(bool flag) const { set_flag(id_, api::menu_set_autoenables_items, flag); }
void Menu::set_delegate(id delegate) const { appkit::send(id_, api::menu_set_delegate, delegate); }
NSInteger Menu::index_of_item(MenuItem item) const {
    // A message to a nil menu must still read as "absent".
    if (id_ == nullptr) {
        // Nil would answer 0, which is the index of the first item.
        return -1;
    }
    return appkit::send(id_, api::menu_index_of_item, item.get());
}
bool Menu::pop_up(MenuItem positioning_item, NSPoint location, View in_view) const {
    if (id_ == nullptr) return false;
    // Two answers are kept apart here: an empty optional means that the message is missing and
    // leads to the panel, while a `no` from a menu that was shown is returned as false and must
    // not open a panel as well.
    if (const auto shown =
            send_if_answered(id_, api::menu_pop_up_positioning, positioning_item.get(), location, in_view.get())) {
        return *shown != no;
    }
    // The panel hangs under the whole window, so `positioning_item` and `location` have no effect
    // on this path. A view outside any window offers nothing to anchor to.
    const Window window = in_view.window();
    if (!window) return false;
    // A window that is on no screen borrows the main one; with no screen at all, the window's own
    // frame serves as the visible area.
    const Screen screen = window.screen() ? window.screen() : Screen::main();
    // This toggles: the first call for a menu shows the panel and returns true, a second one while
    // it is open closes it and returns false. False therefore does not always mean failure.
    return toggle_menu_panel(*this, window.frame(), screen ? screen.visible_frame() : window.frame());
}

Button StatusItem::button() const { return Button(send_if_answered(id_, api::status_item_button).value_or(nullptr)); }

StatusBar StatusBar::system() { return StatusBar(appkit::send(api::status_bar_system)); }

Retained<StatusItem> StatusBar::status_item(CGFloat length) const {
    // The bar hands out an autoreleased item, so a reference is added rather than adopted.
    // Dropping the last one takes the item out of the bar.
    return Retained<StatusItem>::retain(StatusItem(appkit::send(id_, api::status_bar_item, length)));
}

Application Application::shared() { return Application(appkit::send(api::application_shared)); }
void Application::prepare_activation_policy(NSInteger policy) {
    const Class application = message_class("NSApplication");
    // Asks the class, not an instance, whether the method exists: an instance would mean making
    // the shared application, and the default below has to be in place before that.
    const SEL set_policy = sel(api::application_set_activation_policy.message.selector);
    if (policy != activation_policy::accessory || application == nullptr ||
        class_getInstanceMethod(application, set_policy) != nullptr) {
        return;
    }
    // GNUstep's application icon window asks for this each time it is ordered in.
    const id suppress = appkit::send(api::number_with_bool, yes);
    const Dictionary defaults = Dictionary::with_object(Object(suppress), "GSSuppressAppIcon");
    // Registered defaults are a fallback layer in memory: they are not written to disk, and a
    // value that the user has set for the same key wins. They have to be registered anew at each
    // start.
    appkit::send(appkit::send(api::user_defaults_standard), api::user_defaults_register, defaults.get());
}

bool Application::set_activation_policy(NSInteger policy) const {
    // A refusal by the platform and a missing message both come out as false.
    return send_if_answered(id_, api::application_set_activation_policy, policy).value_or(no) != no;
}
void Application::run() const { appkit::send(id_, api::application_run); }
void Application::terminate(id sender) const { appkit::send(id_, api::application_terminate, sender); }
Event Application::current_event() const { return Event(appkit::send(id_, api::application_current_event)); }
void Application::activate_ignoring_other_apps(bool flag) const { set_flag(id_, api::application_activate, flag); }

// The screen with the keyboard focus, which is not necessarily the one at the coordinate origin.
Screen Screen::main() { return Screen(appkit::send(api::screen_main)); }
NSRect Screen::frame() const { return appkit::send(id_, api::screen_frame); }
NSRect Screen::visible_frame() const { return appkit::send(id_, api::screen_visible_frame); }

// The interval is in seconds. The timer retains `target` and `user_info` until it is invalidated,
// so a repeating one keeps its target alive until invalidate() is called; waiting for the target's
// destruction to do that would wait for ever. The handle itself is borrowed, and a timer that does
// not repeat is invalidated after it fires, so retain it if it is used later.
Timer Timer::schedule(NSTimeInterval interval, id target, SEL selector, id user_info, bool repeats) {
    return Timer(appkit::send(api::timer_scheduled, interval, target, selector, user_info, to_bool(repeats)));
}
void Timer::fire_while_tracking() const {
    const auto mode = String::make(event_tracking_run_loop_mode);
    // schedule() put the timer in the default mode; this adds the same timer to a second mode, so
    // it still fires once when due. It must run on the thread that scheduled the timer, since it
    // takes that thread's current run loop.
    appkit::send(appkit::send(api::run_loop_current), api::run_loop_add_timer, id_, mode->get());
}
// Final: the run loop drops the timer from its modes and releases it, so an unretained handle may
// dangle afterwards. Call it on the thread that scheduled the timer.
void Timer::invalidate() const { appkit::send(id_, api::timer_invalidate); }

}  // namespace kuzo::appkit
