// The stand-in classes: registered in GNU's object runtime under the names
// the app sends to, each method a plain function over the object's State.

#include <objc/message.h>
#include <objc/runtime.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <unordered_map>

#include "appkit/runtime.hpp"
#include "appkit/standin/world.hpp"

extern "C" void __objc_exec_class(void* module);

namespace kuzo::appkit::standin {

namespace {

// ---- helpers -------------------------------------------------------------------

std::unordered_map<Class, std::function<State*()>>& factories() {
    static auto* map = new std::unordered_map<Class, std::function<State*()>>();
    return *map;
}

State* make_state(Class c) {
    for (Class k = c; k != nullptr; k = class_getSuperclass(k)) {
        auto found = factories().find(k);
        if (found != factories().end()) {
            return found->second();
        }
    }
    return new State();
}

template <typename T>
struct member_of;
template <typename C, typename V>
struct member_of<V C::*> {
    using owner = C;
    using value = V;
};

template <auto M>
void set_flag(id self, SEL s, BOOL value) {
    self_state<typename member_of<decltype(M)>::owner>(self, s).*M = value != no;
}

template <auto M>
BOOL get_flag(id self, SEL s) {
    return to_bool(self_state<typename member_of<decltype(M)>::owner>(self, s).*M);
}

template <auto M>
void set_value(id self, SEL s, typename member_of<decltype(M)>::value value) {
    self_state<typename member_of<decltype(M)>::owner>(self, s).*M = value;
}

template <auto M>
typename member_of<decltype(M)>::value get_value(id self, SEL s) {
    return self_state<typename member_of<decltype(M)>::owner>(self, s).*M;
}

template <auto M>
void set_text(id self, SEL s, id text) {
    self_state<typename member_of<decltype(M)>::owner>(self, s).*M = string_value(text);
}

template <auto M>
id get_text(id self, SEL s) {
    return autoreleased_string(self_state<typename member_of<decltype(M)>::owner>(self, s).*M);
}

std::optional<Rgba> color_value(id color) {
    if (auto* c = state_as<ColorState>(color)) {
        return c->value.rgba;
    }
    return std::nullopt;
}

template <auto M>
void set_color(id self, SEL s, id color) {
    self_state<typename member_of<decltype(M)>::owner>(self, s).*M = color_value(color);
}

std::size_t utf16_length(const std::string& text) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) == 0x80) {
            continue;
        }
        units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

// NSString's integerValue: leading blanks, optional sign, digits; 0 otherwise.
NSInteger parse_integer(const std::string& text) {
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t' || *p == '\n') {
        ++p;
    }
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(p, &end, 10);
    if (end == p) {
        return 0;
    }
    return static_cast<NSInteger>(value);
}

// ---- NSObject ------------------------------------------------------------------

id obj_alloc(id self, SEL) {
    Class c = reinterpret_cast<Class>(self);
    id object = class_createInstance(c, 0);
    State* state = make_state(c);
    state->self = object;
    world().live[object] = state;
    return object;
}

id obj_new(id self, SEL) { return send<id>(send<id>(self, "alloc"), "init"); }
id obj_init(id self, SEL) { return self; }
id obj_self(id self, SEL) { return self; }

id obj_retain(id self, SEL) {
    if (State* state = state_of(self)) {
        ++state->retain_count;
    }
    return self;
}

void obj_release(id self, SEL) {
    State* state = state_of(self);
    if (state == nullptr) {
        return;
    }
    if (state->retain_count == 0) {
        fail_hard("-[" + class_name(self) + " release]: object released too often");
    }
    if (--state->retain_count == 0) {
        send<void>(self, "dealloc");
    }
}

id obj_autorelease(id self, SEL) { return autorelease(self); }

NSUInteger obj_retain_count(id self, SEL) {
    State* state = state_of(self);
    return state == nullptr ? NSUInteger{ULONG_MAX} : state->retain_count;
}

void obj_dealloc(id self, SEL) {
    auto& live = world().live;
    auto found = live.find(self);
    if (found == live.end()) {
        return;
    }
    State* state = found->second;
    live.erase(found);
    delete state;
    object_dispose(self);
}

Class obj_class(id self, SEL) { return object_getClass(self); }
Class class_self(id self, SEL) { return reinterpret_cast<Class>(self); }

BOOL obj_is_kind_of(id self, SEL, Class other) {
    for (Class k = object_getClass(self); k != nullptr; k = class_getSuperclass(k)) {
        if (k == other) {
            return yes;
        }
    }
    return no;
}

BOOL obj_responds(id self, SEL, SEL selector) { return to_bool(responds_to(self, selector)); }

BOOL obj_conforms(id self, SEL, Protocol* protocol) {
    for (Class k = object_getClass(self); k != nullptr; k = class_getSuperclass(k)) {
        if (class_conformsToProtocol(k, protocol)) {
            return yes;
        }
    }
    return no;
}

BOOL obj_is_equal(id self, SEL, id other) { return to_bool(self == other); }
NSUInteger obj_hash(id self, SEL) { return reinterpret_cast<NSUInteger>(self); }

// ---- NSString ------------------------------------------------------------------

id string_with_utf8(id self, SEL, const char* bytes) {
    if (bytes == nullptr) {
        return nullptr;
    }
    id fresh = send<id>(self, "alloc");
    return autorelease(send<id, const char*>(fresh, "initWithUTF8String:", bytes));
}

id string_init_utf8(id self, SEL s, const char* bytes) {
    if (bytes == nullptr) {
        send<void>(self, "release");
        return nullptr;
    }
    self_state<StringState>(self, s).text = bytes;
    return self;
}

const char* string_utf8(id self, SEL s) { return self_state<StringState>(self, s).text.c_str(); }
NSUInteger string_length(id self, SEL s) { return utf16_length(self_state<StringState>(self, s).text); }

BOOL string_equal(id self, SEL s, id other) {
    auto* that = state_as<StringState>(other);
    return to_bool(that != nullptr && that->text == self_state<StringState>(self, s).text);
}

NSInteger string_integer(id self, SEL s) { return parse_integer(self_state<StringState>(self, s).text); }

// ---- NSAutoreleasePool -------------------------------------------------------------

id pool_init(id self, SEL s) {
    auto& pools = world().pools;
    pools.emplace_back();
    self_state<PoolState>(self, s).depth = pools.size() - 1;
    return self;
}

void pool_drain(id self, SEL s) {
    const std::size_t depth = self_state<PoolState>(self, s).depth;
    if (depth != 0) {
        drain_pool_at(depth);
    }
    send<void>(self, "dealloc");
}

// ---- NSApplication and NSEvent ---------------------------------------------------------

id app_shared(id self, SEL) {
    auto& w = world();
    if (!w.application) {
        w.application = Strong::adopt(Object(send<id>(send<id>(self, "alloc"), "init")));
        self_state<ApplicationState>(w.application.raw(), nullptr).info.exists = true;
    }
    return w.application.raw();
}

BOOL app_set_policy(id self, SEL s, NSInteger policy) {
    auto& info = self_state<ApplicationState>(self, s).info;
    info.activation_policy = policy;
    info.activation_policy_set = true;
    return yes;
}

NSInteger app_policy(id self, SEL s) { return self_state<ApplicationState>(self, s).info.activation_policy; }

id next_timer() {
    id best = nullptr;
    const TimerState* best_state = nullptr;
    for (const auto& timer : world().timers) {
        auto* t = state_as<TimerState>(timer.raw());
        if (t == nullptr || !t->valid) {
            continue;
        }
        if (best_state == nullptr || t->next_fire < best_state->next_fire ||
            (t->next_fire == best_state->next_fire && t->sequence < best_state->sequence)) {
            best = timer.raw();
            best_state = t;
        }
    }
    return best;
}

// Fires timers in real time until terminate: (or until nothing can happen).
void app_run(id self, SEL s) {
    Strong keep = hold(self);
    auto& app = self_state<ApplicationState>(self, s);
    app.info.running = true;
    app.stop_requested = false;
    auto& w = world();
    const auto real_start = std::chrono::steady_clock::now();
    const double virtual_start = w.clock;
    auto virtual_now = [&] {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - real_start;
        return virtual_start + elapsed.count();
    };
    while (!app.stop_requested) {
        id timer = next_timer();
        if (timer == nullptr) {
            break;
        }
        auto& t = self_state<TimerState>(timer, s);
        const double due = t.next_fire;
        std::this_thread::sleep_until(real_start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                       std::chrono::duration<double>(due - virtual_start)));
        w.clock = std::max(w.clock, due);
        Strong held = hold(timer);
        fire_timer(timer);
        // A late repeating timer skips the firings it missed, as a run loop does.
        if (t.valid && t.repeats) {
            const double late_now = virtual_now();
            while (t.next_fire <= late_now) {
                t.next_fire += t.interval;
            }
        }
    }
    app.info.running = false;
}

void app_terminate(id self, SEL s, id sender) {
    auto& app = self_state<ApplicationState>(self, s);
    ++app.info.terminate_calls;
    app.info.last_terminate_sender = sender;
    app.stop_requested = true;
}

id app_current_event(id, SEL) { return world().current_event.raw(); }

void app_activate(id self, SEL s, BOOL) { ++self_state<ApplicationState>(self, s).info.activate_calls; }

NSUInteger event_type_of(id self, SEL s) { return self_state<EventState>(self, s).type; }

// ---- status bar ------------------------------------------------------------------

id bar_system(id self, SEL) {
    auto& w = world();
    if (!w.status_bar) {
        w.status_bar = Strong::adopt(Object(send<id>(send<id>(self, "alloc"), "init")));
    }
    return w.status_bar.raw();
}

constexpr CGFloat status_bar_height = 22.0;

id bar_item(id, SEL, CGFloat length) {
    auto& w = world();
    id item = new_object("NSStatusItem");
    auto& state = self_state<StatusItemState>(item, nullptr);
    state.length = length;
    if (!w.items_without_button) {
        const CGFloat width = length > 0 ? length : 40.0;
        const CGFloat x = screen_rect.size.width - 200.0 - width * static_cast<CGFloat>(w.status_items.size() + 1);
        id window = send<id>(cls("NSWindow"), "alloc");
        window = send<id, NSRect, NSUInteger, NSUInteger, BOOL>(
            window, "initWithContentRect:styleMask:backing:defer:",
            make_rect(x, screen_rect.size.height - status_bar_height, width, status_bar_height),
            style_mask::borderless, backing_store::buffered, no);
        self_state<WindowState>(window, nullptr).status_bar_window = true;
        self_state<WindowState>(window, nullptr).info.released_when_closed = false;
        state.bar_window = Strong::adopt(Object(window));
        id button = send<id, NSRect>(send<id>(cls("NSStatusBarButton"), "alloc"), "initWithFrame:",
                                     make_rect(0, 0, width, status_bar_height));
        state.button = Strong::adopt(Object(button));
        send<void, id>(send<id>(window, "contentView"), "addSubview:", button);
    }
    w.status_items.push_back(item);
    return autorelease(item);
}

void bar_remove_item(id, SEL, id item) { std::erase(world().status_items, item); }

id item_button(id self, SEL s) { return self_state<StatusItemState>(self, s).button.raw(); }
CGFloat item_length(id self, SEL s) { return self_state<StatusItemState>(self, s).length; }

// ---- menus -----------------------------------------------------------------------

id menu_init_title(id self, SEL s, id title) {
    self_state<MenuState>(self, s).title = string_value(title);
    return self;
}

void menu_insert(id self, SEL s, id item, NSInteger index) {
    auto& menu = self_state<MenuState>(self, s);
    auto& item_state = self_state<MenuItemState>(item, s);
    if (item_state.menu != nullptr) {
        fail_hard("-[NSMenu insertItem:atIndex:]: item \"" + item_state.title + "\" is already in a menu");
    }
    if (index < 0 || static_cast<std::size_t>(index) > menu.items.size()) {
        fail_hard("-[NSMenu insertItem:atIndex:]: index " + std::to_string(index) + " beyond " +
                  std::to_string(menu.items.size()) + " items");
    }
    menu.items.insert(menu.items.begin() + index, hold(item));
    item_state.menu = self;
}

void menu_add(id self, SEL s, id item) {
    menu_insert(self, s, item, static_cast<NSInteger>(self_state<MenuState>(self, s).items.size()));
}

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
    Strong keep = std::move(items[static_cast<std::size_t>(index)]);
    items.erase(items.begin() + index);
    self_state<MenuItemState>(item, s).menu = nullptr;
}

NSInteger menu_count(id self, SEL s) { return static_cast<NSInteger>(self_state<MenuState>(self, s).items.size()); }

id menu_item_at(id self, SEL s, NSInteger index) {
    const auto& items = self_state<MenuState>(self, s).items;
    if (index < 0 || static_cast<std::size_t>(index) >= items.size()) {
        fail_hard("-[NSMenu itemAtIndex:]: index " + std::to_string(index) + " out of range");
    }
    return items[static_cast<std::size_t>(index)].raw();
}

BOOL menu_pop_up(id self, SEL, id positioning, NSPoint location, id view) {
    auto& w = world();
    w.popup = Popup{hold(self), positioning, location, view};
    w.last_popup = w.popup;
    ++w.popup_count;
    return yes;
}

id menu_item_separator(id, SEL) {
    id item = new_object("NSMenuItem");
    auto& state = self_state<MenuItemState>(item, nullptr);
    state.separator = true;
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

// ---- views and layers ------------------------------------------------------------------

id view_init_frame(id self, SEL s, NSRect frame) {
    self_state<ViewState>(self, s).frame = frame;
    return self;
}

id view_init(id self, SEL) { return send<id, NSRect>(self, "initWithFrame:", NSRect{}); }

void view_remove_from_superview(id self, SEL s) {
    auto& view = self_state<ViewState>(self, s);
    if (view.superview == nullptr) {
        return;
    }
    auto& parent = self_state<ViewState>(view.superview, s);
    view.superview = nullptr;
    if (auto* scroll = dynamic_cast<ScrollViewState*>(&parent); scroll != nullptr && scroll->document == self) {
        scroll->document = nullptr;
    }
    for (auto it = parent.subviews.begin(); it != parent.subviews.end(); ++it) {
        if (it->raw() == self) {
            Strong keep = std::move(*it);
            parent.subviews.erase(it);
            break;
        }
    }
}

void view_add_subview(id self, SEL s, id child) {
    if (child == nullptr) {
        return;
    }
    if (child == self) {
        fail_hard("-[NSView addSubview:]: a view cannot contain itself");
    }
    Strong keep = hold(child);
    view_remove_from_superview(child, s);
    self_state<ViewState>(self, s).subviews.push_back(hold(child));
    self_state<ViewState>(child, s).superview = self;
}

NSRect view_bounds(id self, SEL s) { return NSRect{{}, self_state<ViewState>(self, s).frame.size}; }

id view_window(id self, SEL) { return window_of_view(self); }
id view_superview(id self, SEL s) { return self_state<ViewState>(self, s).superview; }

void view_set_wants_layer(id self, SEL s, BOOL flag) {
    auto& view = self_state<ViewState>(self, s);
    view.wants_layer = flag != no;
    if (view.wants_layer && !view.layer) {
        view.layer = Strong::adopt(Object(new_object("CALayer")));
    }
}

id view_layer(id self, SEL s) { return self_state<ViewState>(self, s).layer.raw(); }

void layer_set_background(id self, SEL s, CGColorRef color) {
    self_state<LayerState>(self, s).info.background =
        color == nullptr ? std::nullopt : std::optional<Rgba>(color->rgba);
}

void layer_set_border_color(id self, SEL s, CGColorRef color) {
    self_state<LayerState>(self, s).info.border_color =
        color == nullptr ? std::nullopt : std::optional<Rgba>(color->rgba);
}

void layer_set_border_width(id self, SEL s, CGFloat width) { self_state<LayerState>(self, s).info.border_width = width; }
CGFloat layer_border_width(id self, SEL s) { return self_state<LayerState>(self, s).info.border_width; }
void layer_set_corner_radius(id self, SEL s, CGFloat r) { self_state<LayerState>(self, s).info.corner_radius = r; }
CGFloat layer_corner_radius(id self, SEL s) { return self_state<LayerState>(self, s).info.corner_radius; }
void layer_set_masks(id self, SEL s, BOOL flag) { self_state<LayerState>(self, s).info.masks_to_bounds = flag != no; }
BOOL layer_masks(id self, SEL s) { return to_bool(self_state<LayerState>(self, s).info.masks_to_bounds); }

void scroll_set_document(id self, SEL s, id document) {
    auto& scroll = self_state<ScrollViewState>(self, s);
    if (scroll.document != nullptr) {
        view_remove_from_superview(scroll.document, s);
    }
    if (document != nullptr) {
        view_add_subview(self, s, document);
    }
    scroll.document = document;
}

id scroll_document(id self, SEL s) { return self_state<ScrollViewState>(self, s).document; }

// ---- controls ------------------------------------------------------------------------

NSInteger control_send_action_on(id self, SEL s, NSEventMask mask) {
    auto& control = self_state<ControlState>(self, s);
    const auto previous = static_cast<NSInteger>(control.send_action_mask);
    control.send_action_mask = mask;
    return previous;
}

NSInteger control_integer(id self, SEL s) { return parse_integer(self_state<ControlState>(self, s).text); }
void control_set_integer(id self, SEL s, NSInteger v) { self_state<ControlState>(self, s).text = std::to_string(v); }
double control_double(id self, SEL s) { return std::strtod(self_state<ControlState>(self, s).text.c_str(), nullptr); }

void control_set_font(id self, SEL s, id font) {
    auto* f = state_as<FontState>(font);
    self_state<ControlState>(self, s).font = f == nullptr ? std::nullopt : std::optional<FontInfo>(f->info);
}

BOOL control_perform_click(id self, SEL) { return to_bool(press_button(self)); }
void control_perform_click_void(id self, SEL s, id) { control_perform_click(self, s); }

void button_set_attributed_title(id self, SEL s, id title) {
    auto& button = self_state<ButtonState>(self, s);
    button.attributed_title = hold(title);
    if (auto* text = state_as<AttributedStringState>(title)) {
        button.text = text->text;
    }
}

id button_attributed_title(id self, SEL s) { return self_state<ButtonState>(self, s).attributed_title.raw(); }

void button_set_image(id self, SEL s, id image) { self_state<ButtonState>(self, s).image = hold(image); }
id button_image(id self, SEL s) { return self_state<ButtonState>(self, s).image.raw(); }

void button_set_state(id self, SEL s, NSInteger state) {
    // Two-state buttons take any non-zero state as on.
    self_state<ButtonState>(self, s).state = state == 0 ? 0 : (state < 0 ? -1 : 1);
}

id text_field_label(id self, SEL, id text) {
    id field = send<id, NSRect>(send<id>(self, "alloc"), "initWithFrame:", NSRect{});
    auto& state = self_state<TextFieldState>(field, nullptr);
    state.text = string_value(text);
    state.is_label = true;
    state.editable = false;
    state.bezeled = false;
    state.draws_background = false;
    return autorelease(field);
}

void image_view_set_image(id self, SEL s, id image) { self_state<ImageViewState>(self, s).image = hold(image); }
id image_view_image(id self, SEL s) { return self_state<ImageViewState>(self, s).image.raw(); }

// ---- values --------------------------------------------------------------------------

id font_make(CGFloat size, bool bold) {
    id font = new_object("NSFont");
    self_state<FontState>(font, nullptr).info = FontInfo{size, bold};
    return autorelease(font);
}
id font_system(id, SEL, CGFloat size) { return font_make(size, false); }
id font_bold_system(id, SEL, CGFloat size) { return font_make(size, true); }
CGFloat font_point_size(id self, SEL s) { return self_state<FontState>(self, s).info.size; }

id color_make(Rgba rgba) {
    id color = new_object("NSColor");
    self_state<ColorState>(color, nullptr).value.rgba = rgba;
    return autorelease(color);
}
id color_calibrated(id, SEL, CGFloat r, CGFloat g, CGFloat b, CGFloat a) { return color_make(Rgba{r, g, b, a}); }
id color_clear(id, SEL) { return color_make(Rgba{0, 0, 0, 0}); }
id color_white(id, SEL) { return color_make(Rgba{1, 1, 1, 1}); }
id color_black(id, SEL) { return color_make(Rgba{0, 0, 0, 1}); }
CGColorRef color_cg(id self, SEL s) { return &self_state<ColorState>(self, s).value; }

id dictionary_with(id self, SEL, id value, id key) {
    id dictionary = send<id>(send<id>(self, "alloc"), "init");
    auto& state = self_state<DictionaryState>(dictionary, nullptr);
    state.entries.emplace_back(string_value(key), hold(value));
    return autorelease(dictionary);
}

id dictionary_object_for(id self, SEL s, id key) {
    const std::string wanted = string_value(key);
    for (const auto& [name, value] : self_state<DictionaryState>(self, s).entries) {
        if (name == wanted) {
            return value.raw();
        }
    }
    return nullptr;
}

NSUInteger dictionary_count(id self, SEL s) { return self_state<DictionaryState>(self, s).entries.size(); }

id attributed_init(id self, SEL s, id text, id attributes) {
    auto& state = self_state<AttributedStringState>(self, s);
    state.text = string_value(text);
    state.attributes = hold(attributes);
    if (attributes != nullptr) {
        auto key = String::make(foreground_color_attribute);
        state.foreground = color_value(send<id, id>(attributes, "objectForKey:", key.raw()));
    }
    return self;
}

id image_init_file(id self, SEL s, id path) {
    auto& w = world();
    ++w.image_loads;
    auto& image = self_state<ImageState>(self, s);
    image.info.path = string_value(path);
    cairo_surface_t* surface = cairo_image_surface_create_from_png(image.info.path.c_str());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        send<void>(self, "release");
        return nullptr;
    }
    image.surface = surface;
    image.info.pixel_width = cairo_image_surface_get_width(surface);
    image.info.pixel_height = cairo_image_surface_get_height(surface);
    return self;
}

void image_set_template(id self, SEL s, BOOL flag) { self_state<ImageState>(self, s).info.is_template = flag != no; }
BOOL image_is_template(id self, SEL s) { return to_bool(self_state<ImageState>(self, s).info.is_template); }

NSSize image_size(id self, SEL s) {
    const auto& info = self_state<ImageState>(self, s).info;
    return NSSize{static_cast<CGFloat>(info.pixel_width), static_cast<CGFloat>(info.pixel_height)};
}

// ---- timers ---------------------------------------------------------------------------

id timer_scheduled(id, SEL, NSTimeInterval interval, id target, SEL selector, id user_info, BOOL repeats) {
    auto& w = world();
    id timer = new_object("NSTimer");
    auto& t = self_state<TimerState>(timer, nullptr);
    // As on the platform, a non-positive interval means a tenth of a millisecond.
    t.interval = interval > 0.0 ? interval : 0.0001;
    t.target = hold(target);
    t.selector = selector;
    t.user_info = hold(user_info);
    t.repeats = repeats != no;
    t.next_fire = w.clock + t.interval;
    t.sequence = ++w.timer_sequence;
    w.timers.push_back(Strong::adopt(Object(timer)));  // the run loop's reference
    return timer;
}

void timer_invalidate(id self, SEL s) {
    auto& t = self_state<TimerState>(self, s);
    if (!t.valid) {
        return;
    }
    t.valid = false;
    Strong keep = hold(self);
    Strong target = std::move(t.target);
    Strong info = std::move(t.user_info);
    auto& timers = world().timers;
    for (auto it = timers.begin(); it != timers.end(); ++it) {
        if (it->raw() == self) {
            timers.erase(it);
            break;
        }
    }
}

BOOL timer_is_valid(id self, SEL s) { return to_bool(self_state<TimerState>(self, s).valid); }
NSTimeInterval timer_interval(id self, SEL s) { return self_state<TimerState>(self, s).interval; }
id timer_user_info(id self, SEL s) { return self_state<TimerState>(self, s).user_info.raw(); }
void timer_fire(id self, SEL) { fire_timer(self); }

// ---- windows ----------------------------------------------------------------------------

id window_init(id self, SEL s, NSRect content, NSUInteger style, NSUInteger backing, BOOL defer) {
    auto& w = world();
    auto& window = self_state<WindowState>(self, s);
    window.info.frame = content;
    window.info.style_mask = style;
    window.info.backing = backing;
    window.info.defer = defer != no;
    id view = send<id, NSRect>(send<id>(cls("NSView"), "alloc"), "initWithFrame:",
                               make_rect(0, 0, content.size.width, content.size.height));
    window.content_view = Strong::adopt(Object(view));
    self_state<ViewState>(view, s).window = self;
    w.windows.push_back(self);
    return self;
}

void window_set_background(id self, SEL s, id color) {
    self_state<WindowState>(self, s).info.background = color_value(color);
}

void window_set_title(id self, SEL s, id title) { self_state<WindowState>(self, s).info.title = string_value(title); }
id window_title(id self, SEL s) { return autoreleased_string(self_state<WindowState>(self, s).info.title); }
void window_set_alpha(id self, SEL s, CGFloat alpha) { self_state<WindowState>(self, s).info.alpha = alpha; }
CGFloat window_alpha(id self, SEL s) { return self_state<WindowState>(self, s).info.alpha; }
id window_content_view(id self, SEL s) { return self_state<WindowState>(self, s).content_view.raw(); }

void window_set_content_view(id self, SEL s, id view) {
    auto& window = self_state<WindowState>(self, s);
    if (auto* old = state_as<ViewState>(window.content_view.raw())) {
        old->window = nullptr;
    }
    window.content_view = hold(view);
    if (auto* fresh = state_as<ViewState>(view)) {
        view_remove_from_superview(view, s);
        fresh->window = self;
    }
}

void window_center(id self, SEL s) {
    auto& info = self_state<WindowState>(self, s).info;
    ++info.center_calls;
    info.frame.origin.x = std::floor((screen_rect.size.width - info.frame.size.width) / 2.0);
    info.frame.origin.y = std::floor((screen_rect.size.height - info.frame.size.height) / 2.0);
}

void bring_to_front(id window) {
    auto& screen = world().screen;
    std::erase(screen, window);
    screen.insert(screen.begin(), window);
    self_state<WindowState>(window, nullptr).info.visible = true;
}

void window_order_front_regardless(id self, SEL s) {
    ++self_state<WindowState>(self, s).info.order_front_regardless_calls;
    bring_to_front(self);
}

void window_make_key_and_order_front(id self, SEL s, id) {
    ++self_state<WindowState>(self, s).info.make_key_calls;
    for (id other : world().windows) {
        self_state<WindowState>(other, s).info.key = other == self;
    }
    bring_to_front(self);
}

void order_out(id self) {
    auto& info = self_state<WindowState>(self, nullptr).info;
    info.visible = false;
    info.key = false;
    std::erase(world().screen, self);
}

void window_order_out(id self, SEL s, id) {
    ++self_state<WindowState>(self, s).info.order_out_calls;
    order_out(self);
}

void window_close(id self, SEL s) {
    auto& info = self_state<WindowState>(self, s).info;
    ++info.close_calls;
    order_out(self);
    const bool was_closed = info.closed;
    info.closed = true;
    if (info.released_when_closed && !was_closed) {
        send<void>(self, "release");
    }
}

NSRect window_convert_to_screen(id self, SEL s, NSRect rect) {
    const auto& frame = self_state<WindowState>(self, s).info.frame;
    rect.origin.x += frame.origin.x;
    rect.origin.y += frame.origin.y;
    return rect;
}

NSRect window_frame(id self, SEL s) { return self_state<WindowState>(self, s).info.frame; }
BOOL window_is_visible(id self, SEL s) { return to_bool(self_state<WindowState>(self, s).info.visible); }
NSUInteger window_style(id self, SEL s) { return self_state<WindowState>(self, s).info.style_mask; }

// ---- the forwarding trap and the NSObject protocol --------------------------------------------

IMP forwarding_trap(id, SEL selector) {
    id receiver = detail::last_lookup_receiver();
    std::string text;
    if (receiver == nullptr) {
        text = "-[? " + selector_name(selector) + "]";
    } else if (class_isMetaClass(object_getClass(receiver))) {
        text = "+[" + std::string(class_getName(reinterpret_cast<Class>(receiver))) + " " + selector_name(selector) + "]";
    } else {
        text = "-[" + class_name(receiver) + " " + selector_name(selector) + "]";
    }
    std::fprintf(stderr, "%s: no such method in the stand-in\n", text.c_str());
    std::fflush(stderr);
    std::abort();
}

// GNU's runtime learns protocols only from loaded modules, so the NSObject
// protocol comes in as a module holding one category of NSObject that adopts it.
struct ProtocolRecord {
    void* class_pointer;  // the protocol version until the runtime takes it
    const char* name;
    void* protocols;
    void* instance_methods;
    void* class_methods;
};
struct ProtocolListRecord {
    ProtocolListRecord* next;
    std::size_t count;
    ProtocolRecord* list[1];
};
struct CategoryRecord {
    const char* category_name;
    const char* class_name;
    void* instance_methods;
    void* class_methods;
    ProtocolListRecord* protocols;
};
struct SymtabRecord {
    unsigned long selector_count;
    void* selectors;
    unsigned short class_count;
    unsigned short category_count;
    void* definitions[2];  // the category, then the (empty) static instances
};
struct ModuleRecord {
    unsigned long version;
    unsigned long size;
    const char* name;
    SymtabRecord* symtab;
};

constexpr std::uintptr_t protocol_version = 2;
constexpr unsigned long module_version = 8;

ProtocolRecord nsobject_protocol{reinterpret_cast<void*>(protocol_version), "NSObject", nullptr, nullptr, nullptr};
ProtocolListRecord nsobject_protocol_list{nullptr, 1, {&nsobject_protocol}};
CategoryRecord nsobject_category{"KuzoStandinProtocols", "NSObject", nullptr, nullptr, &nsobject_protocol_list};
SymtabRecord standin_symtab{0, nullptr, 0, 1, {&nsobject_category, nullptr}};
ModuleRecord standin_module{module_version, sizeof(ModuleRecord), "kuzo-appkit-standin", &standin_symtab};

// ---- registration --------------------------------------------------------------------

template <typename S>
Class define(const char* name, Class superclass, const std::function<void(ClassBuilder&)>& fill) {
    ClassBuilder builder(name, superclass);
    fill(builder);
    auto made = builder.finish();
    if (!made) {
        fail_hard("cannot register stand-in class: " + made.error().message());
    }
    factories()[*made] = [] { return new S(); };
    return *made;
}

void register_classes() {
    Class object = define<State>("NSObject", nullptr, [](ClassBuilder& b) {
        b.class_method<id>("alloc", &obj_alloc)
            .class_method<id>("new", &obj_new)
            .class_method<Class>("class", &class_self)
            .class_method<id>("retain", &obj_self)
            .class_method<void>("release", +[](id, SEL) {})
            .class_method<id>("autorelease", &obj_self)
            .method<id>("init", &obj_init)
            .method<id>("self", &obj_self)
            .method<id>("retain", &obj_retain)
            .method<void>("release", &obj_release)
            .method<id>("autorelease", &obj_autorelease)
            .method<NSUInteger>("retainCount", &obj_retain_count)
            .method<void>("dealloc", &obj_dealloc)
            .method<Class>("class", &obj_class)
            .method<BOOL, Class>("isKindOfClass:", &obj_is_kind_of)
            .method<BOOL, SEL>("respondsToSelector:", &obj_responds)
            .method<BOOL, Protocol*>("conformsToProtocol:", &obj_conforms)
            .method<BOOL, id>("isEqual:", &obj_is_equal)
            .method<NSUInteger>("hash", &obj_hash);
    });
    __objc_exec_class(&standin_module);

    define<StringState>("NSString", object, [](ClassBuilder& b) {
        b.class_method<id, const char*>("stringWithUTF8String:", &string_with_utf8)
            .method<id, const char*>("initWithUTF8String:", &string_init_utf8)
            .method<const char*>("UTF8String", &string_utf8)
            .method<NSUInteger>("length", &string_length)
            .method<BOOL, id>("isEqualToString:", &string_equal)
            .method<BOOL, id>("isEqual:", &string_equal)
            .method<NSInteger>("integerValue", &string_integer);
    });
    define<PoolState>("NSAutoreleasePool", object, [](ClassBuilder& b) {
        b.method<id>("init", &pool_init).method<void>("drain", &pool_drain).method<void>("release", &pool_drain);
    });

    Class responder = define<State>("NSResponder", object, [](ClassBuilder&) {});
    define<ApplicationState>("NSApplication", responder, [](ClassBuilder& b) {
        b.class_method<id>("sharedApplication", &app_shared)
            .method<BOOL, NSInteger>("setActivationPolicy:", &app_set_policy)
            .method<NSInteger>("activationPolicy", &app_policy)
            .method<void>("run", &app_run)
            .method<void, id>("terminate:", &app_terminate)
            .method<id>("currentEvent", &app_current_event)
            .method<void, BOOL>("activateIgnoringOtherApps:", &app_activate);
    });
    define<EventState>("NSEvent", object, [](ClassBuilder& b) { b.method<NSUInteger>("type", &event_type_of); });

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
            .method<BOOL, id, NSPoint, id>("popUpMenuPositioningItem:atLocation:inView:", &menu_pop_up);
    });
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
            .method<id>("menu", &get_value<&MenuItemState::menu>);
    });

    define<LayerState>("CALayer", object, [](ClassBuilder& b) {
        b.method<void, CGColorRef>("setBackgroundColor:", &layer_set_background)
            .method<void, CGColorRef>("setBorderColor:", &layer_set_border_color)
            .method<void, CGFloat>("setBorderWidth:", &layer_set_border_width)
            .method<CGFloat>("borderWidth", &layer_border_width)
            .method<void, CGFloat>("setCornerRadius:", &layer_set_corner_radius)
            .method<CGFloat>("cornerRadius", &layer_corner_radius)
            .method<void, BOOL>("setMasksToBounds:", &layer_set_masks)
            .method<BOOL>("masksToBounds", &layer_masks);
    });

    Class view = define<ViewState>("NSView", responder, [](ClassBuilder& b) {
        b.method<id>("init", &view_init)
            .method<id, NSRect>("initWithFrame:", &view_init_frame)
            .method<void, id>("addSubview:", &view_add_subview)
            .method<void>("removeFromSuperview", &view_remove_from_superview)
            .method<void, NSRect>("setFrame:", &set_value<&ViewState::frame>)
            .method<NSRect>("frame", &get_value<&ViewState::frame>)
            .method<NSRect>("bounds", &view_bounds)
            .method<id>("window", &view_window)
            .method<id>("superview", &view_superview)
            .method<void, BOOL>("setWantsLayer:", &view_set_wants_layer)
            .method<BOOL>("wantsLayer", &get_flag<&ViewState::wants_layer>)
            .method<id>("layer", &view_layer)
            .method<void, id>("setToolTip:", &set_text<&ViewState::tool_tip>)
            .method<id>("toolTip", &get_text<&ViewState::tool_tip>);
    });
    define<ScrollViewState>("NSScrollView", view, [](ClassBuilder& b) {
        b.method<void, BOOL>("setHasVerticalScroller:", &set_flag<&ScrollViewState::has_vertical_scroller>)
            .method<BOOL>("hasVerticalScroller", &get_flag<&ScrollViewState::has_vertical_scroller>)
            .method<void, BOOL>("setAutohidesScrollers:", &set_flag<&ScrollViewState::autohides_scrollers>)
            .method<BOOL>("autohidesScrollers", &get_flag<&ScrollViewState::autohides_scrollers>)
            .method<void, BOOL>("setDrawsBackground:", &set_flag<&ScrollViewState::draws_background>)
            .method<BOOL>("drawsBackground", &get_flag<&ScrollViewState::draws_background>)
            .method<void, id>("setDocumentView:", &scroll_set_document)
            .method<id>("documentView", &scroll_document);
    });
    define<ProgressState>("NSProgressIndicator", view, [](ClassBuilder& b) {
        b.method<void, BOOL>("setIndeterminate:", &set_flag<&ProgressState::indeterminate>)
            .method<BOOL>("isIndeterminate", &get_flag<&ProgressState::indeterminate>)
            .method<void, double>("setMinValue:", &set_value<&ProgressState::min_value>)
            .method<double>("minValue", &get_value<&ProgressState::min_value>)
            .method<void, double>("setMaxValue:", &set_value<&ProgressState::max_value>)
            .method<double>("maxValue", &get_value<&ProgressState::max_value>)
            .method<void, double>("setDoubleValue:", &set_value<&ProgressState::value>)
            .method<double>("doubleValue", &get_value<&ProgressState::value>);
    });

    Class control = define<ControlState>("NSControl", view, [](ClassBuilder& b) {
        b.method<void, id>("setTarget:", &set_value<&ControlState::target>)
            .method<id>("target", &get_value<&ControlState::target>)
            .method<void, SEL>("setAction:", &set_value<&ControlState::action>)
            .method<SEL>("action", &get_value<&ControlState::action>)
            .method<void, NSInteger>("setTag:", &set_value<&ControlState::tag>)
            .method<NSInteger>("tag", &get_value<&ControlState::tag>)
            .method<void, BOOL>("setEnabled:", &set_flag<&ControlState::enabled>)
            .method<BOOL>("isEnabled", &get_flag<&ControlState::enabled>)
            .method<void, id>("setStringValue:", &set_text<&ControlState::text>)
            .method<id>("stringValue", &get_text<&ControlState::text>)
            .method<NSInteger>("integerValue", &control_integer)
            .method<void, NSInteger>("setIntegerValue:", &control_set_integer)
            .method<double>("doubleValue", &control_double)
            .method<void, id>("setFont:", &control_set_font)
            .method<NSInteger, NSEventMask>("sendActionOn:", &control_send_action_on)
            .method<void, id>("performClick:", &control_perform_click_void);
    });
    Class button = define<ButtonState>("NSButton", control, [](ClassBuilder& b) {
        b.method<void, id>("setTitle:", &set_text<&ButtonState::text>)
            .method<id>("title", &get_text<&ButtonState::text>)
            .method<void, id>("setImage:", &button_set_image)
            .method<id>("image", &button_image)
            .method<void, NSUInteger>("setBezelStyle:", &set_value<&ButtonState::bezel_style>)
            .method<NSUInteger>("bezelStyle", &get_value<&ButtonState::bezel_style>)
            .method<void, NSUInteger>("setButtonType:", &set_value<&ButtonState::button_type>)
            .method<void, id>("setKeyEquivalent:", &set_text<&ButtonState::key_equivalent>)
            .method<id>("keyEquivalent", &get_text<&ButtonState::key_equivalent>)
            .method<void, NSInteger>("setState:", &button_set_state)
            .method<NSInteger>("state", &get_value<&ButtonState::state>)
            .method<void, id>("setContentTintColor:", &set_color<&ButtonState::content_tint>)
            .method<void, id>("setAttributedTitle:", &button_set_attributed_title)
            .method<id>("attributedTitle", &button_attributed_title);
    });
    Class status_button = define<ButtonState>("NSStatusBarButton", button, [](ClassBuilder&) {});
    factories()[button] = [] {
        auto* state = new ButtonState();
        state->text = "Button";
        return state;
    };
    factories()[status_button] = [] {
        auto* state = new ButtonState();
        state->status_bar_button = true;
        return state;
    };
    define<TextFieldState>("NSTextField", control, [](ClassBuilder& b) {
        b.class_method<id, id>("labelWithString:", &text_field_label)
            .method<void, id>("setTextColor:", &set_color<&TextFieldState::text_color>)
            .method<void, id>("setBackgroundColor:", &set_color<&TextFieldState::background_color>)
            .method<void, BOOL>("setBezeled:", &set_flag<&TextFieldState::bezeled>)
            .method<BOOL>("isBezeled", &get_flag<&TextFieldState::bezeled>)
            .method<void, BOOL>("setDrawsBackground:", &set_flag<&TextFieldState::draws_background>)
            .method<BOOL>("drawsBackground", &get_flag<&TextFieldState::draws_background>)
            .method<void, BOOL>("setEditable:", &set_flag<&TextFieldState::editable>)
            .method<BOOL>("isEditable", &get_flag<&TextFieldState::editable>);
    });
    define<ImageViewState>("NSImageView", control, [](ClassBuilder& b) {
        b.method<void, id>("setImage:", &image_view_set_image).method<id>("image", &image_view_image);
    });

    define<WindowState>("NSWindow", responder, [](ClassBuilder& b) {
        b.method<id, NSRect, NSUInteger, NSUInteger, BOOL>("initWithContentRect:styleMask:backing:defer:",
                                                           &window_init)
            .method<void, BOOL>("setReleasedWhenClosed:", +[](id self, SEL s, BOOL flag) {
                self_state<WindowState>(self, s).info.released_when_closed = flag != no;
            })
            .method<void, BOOL>("setOpaque:", +[](id self, SEL s, BOOL flag) {
                self_state<WindowState>(self, s).info.opaque = flag != no;
            })
            .method<BOOL>("isOpaque", +[](id self, SEL s) { return to_bool(self_state<WindowState>(self, s).info.opaque); })
            .method<void, id>("setBackgroundColor:", &window_set_background)
            .method<void, BOOL>("setHasShadow:", +[](id self, SEL s, BOOL flag) {
                self_state<WindowState>(self, s).info.has_shadow = flag != no;
            })
            .method<void, CGFloat>("setAlphaValue:", &window_set_alpha)
            .method<CGFloat>("alphaValue", &window_alpha)
            .method<void, id>("setTitle:", &window_set_title)
            .method<id>("title", &window_title)
            .method<void, BOOL>("setTitlebarAppearsTransparent:", +[](id self, SEL s, BOOL flag) {
                self_state<WindowState>(self, s).info.titlebar_appears_transparent = flag != no;
            })
            .method<void, BOOL>("setMovableByWindowBackground:", +[](id self, SEL s, BOOL flag) {
                self_state<WindowState>(self, s).info.movable_by_window_background = flag != no;
            })
            .method<id>("contentView", &window_content_view)
            .method<void, id>("setContentView:", &window_set_content_view)
            .method<void>("center", &window_center)
            .method<void>("orderFrontRegardless", &window_order_front_regardless)
            .method<void, id>("makeKeyAndOrderFront:", &window_make_key_and_order_front)
            .method<void, id>("orderOut:", &window_order_out)
            .method<void>("close", &window_close)
            .method<NSRect, NSRect>("convertRectToScreen:", &window_convert_to_screen)
            .method<NSRect>("frame", &window_frame)
            .method<BOOL>("isVisible", &window_is_visible)
            .method<NSUInteger>("styleMask", &window_style);
    });

    define<FontState>("NSFont", object, [](ClassBuilder& b) {
        b.class_method<id, CGFloat>("systemFontOfSize:", &font_system)
            .class_method<id, CGFloat>("boldSystemFontOfSize:", &font_bold_system)
            .method<CGFloat>("pointSize", &font_point_size);
    });
    define<ColorState>("NSColor", object, [](ClassBuilder& b) {
        b.class_method<id, CGFloat, CGFloat, CGFloat, CGFloat>("colorWithCalibratedRed:green:blue:alpha:",
                                                               &color_calibrated)
            .class_method<id>("clearColor", &color_clear)
            .class_method<id>("whiteColor", &color_white)
            .class_method<id>("blackColor", &color_black)
            .method<CGColorRef>("CGColor", &color_cg);
    });
    define<DictionaryState>("NSDictionary", object, [](ClassBuilder& b) {
        b.class_method<id, id, id>("dictionaryWithObject:forKey:", &dictionary_with)
            .method<id, id>("objectForKey:", &dictionary_object_for)
            .method<NSUInteger>("count", &dictionary_count);
    });
    define<AttributedStringState>("NSAttributedString", object, [](ClassBuilder& b) {
        b.method<id, id, id>("initWithString:attributes:", &attributed_init)
            .method<id>("string", &get_text<&AttributedStringState::text>);
    });
    define<ImageState>("NSImage", object, [](ClassBuilder& b) {
        b.method<id, id>("initWithContentsOfFile:", &image_init_file)
            .method<void, BOOL>("setTemplate:", &image_set_template)
            .method<BOOL>("isTemplate", &image_is_template)
            .method<NSSize>("size", &image_size);
    });
    define<TimerState>("NSTimer", object, [](ClassBuilder& b) {
        b.class_method<id, NSTimeInterval, id, SEL, id, BOOL>(
             "scheduledTimerWithTimeInterval:target:selector:userInfo:repeats:", &timer_scheduled)
            .method<void>("invalidate", &timer_invalidate)
            .method<BOOL>("isValid", &timer_is_valid)
            .method<NSTimeInterval>("timeInterval", &timer_interval)
            .method<id>("userInfo", &timer_user_info)
            .method<void>("fire", &timer_fire);
    });
}

}  // namespace

// ---- shared helpers (world.hpp) ----------------------------------------------------------

World& world() {
    // Never destroyed: objects may still be released while the process exits.
    static World* the_world = new World();
    return *the_world;
}

State* state_of(id object) {
    if (object == nullptr) {
        return nullptr;
    }
    const auto& live = world().live;
    auto found = live.find(object);
    return found == live.end() ? nullptr : found->second;
}

void wrong_state(id self, SEL selector) {
    fail_hard("-[" + class_name(self) + " " + selector_name(selector) +
              "]: receiver is not a stand-in object of the expected kind");
}

void fail_hard(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
}

id autorelease(id object) {
    if (object != nullptr) {
        world().pools.back().push_back(object);
    }
    return object;
}

void drain_pool_at(std::size_t depth) {
    auto& pools = world().pools;
    while (pools.size() > depth) {
        while (!pools.back().empty()) {
            id object = pools.back().back();
            pools.back().pop_back();
            send<void>(object, "release");
        }
        if (pools.size() == 1) {
            break;
        }
        pools.pop_back();
    }
}

void drain_all_pools() { drain_pool_at(0); }

ActionPool::ActionPool() {
    auto& pools = world().pools;
    pools.emplace_back();
    depth_ = pools.size() - 1;
}

ActionPool::~ActionPool() { drain_pool_at(depth_); }

std::string string_value(id string_object) {
    if (auto* s = state_as<StringState>(string_object)) {
        return s->text;
    }
    return {};
}

id autoreleased_string(const std::string& text) {
    id string = send<id, const char*>(send<id>(cls("NSString"), "alloc"), "initWithUTF8String:", text.c_str());
    return autorelease(string);
}

id new_object(const char* class_name) {
    Class c = cls(class_name);
    if (c == nullptr) {
        fail_hard(std::string("stand-in class ") + class_name + " is not registered");
    }
    return send<id>(send<id>(c, "alloc"), "init");
}

id window_of_view(id view) {
    for (id v = view; v != nullptr;) {
        auto* state = state_as<ViewState>(v);
        if (state == nullptr) {
            return nullptr;
        }
        if (state->window != nullptr) {
            return state->window;
        }
        v = state->superview;
    }
    return nullptr;
}

bool send_action(SEL action, id target, id sender) {
    if (action == nullptr || target == nullptr) {
        return false;
    }
    ActionPool pool;
    send<void, id>(target, action, sender);
    return true;
}

void fire_timer(id timer) {
    Strong keep = hold(timer);
    auto& t = self_state<TimerState>(timer, nullptr);
    if (!t.valid) {
        return;
    }
    ++t.fire_count;
    if (t.repeats) {
        t.next_fire += t.interval;
    }
    Strong target = t.target;
    {
        ActionPool pool;
        send<void, id>(target.raw(), t.selector, timer);
    }
    if (!t.repeats) {
        send<void>(timer, "invalidate");
    }
}

StatusItemState::~StatusItemState() { std::erase(world().status_items, self); }

WindowState::~WindowState() {
    auto& w = world();
    std::erase(w.windows, self);
    std::erase(w.screen, self);
    if (auto* content = state_as<ViewState>(content_view.raw())) {
        content->window = nullptr;
    }
}

MenuState::~MenuState() {
    for (const auto& item : items) {
        if (auto* state = state_as<MenuItemState>(item.raw())) {
            state->menu = nullptr;
        }
    }
}

ViewState::~ViewState() {
    for (const auto& child : subviews) {
        if (auto* state = state_as<ViewState>(child.raw())) {
            state->superview = nullptr;
        }
    }
}

void install() {
    static const bool installed = [] {
        if (objc_getClass("NSObject") != nullptr) {
            fail_hard("stand-in: a class named NSObject is already registered");
        }
        __objc_msg_forward2 = &forwarding_trap;
        register_classes();
        return true;
    }();
    (void)installed;
}

}  // namespace kuzo::appkit::standin

// Records that GNU's runtime keeps for the life of the process (loaded
// modules, method type strings, selector names) are held where the leak
// checker cannot see them, and fontconfig keeps its parsed configuration.
// Neither library has frame pointers, so only the library can be named.
// Stand-in objects are not hidden by this: the world's table reaches them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libobjc.so\nleak:libfontconfig.so\n"; }
