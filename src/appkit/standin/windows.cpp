// Windows: their content view, ordering on screen, and closing.

#include <algorithm>
#include <cmath>

#include "appkit/runtime.hpp"
#include "appkit/standin/classes.hpp"

namespace kuzo::appkit::standin {

namespace {

// ---- windows ----------------------------------------------------------------------------

id window_init(id self, SEL s, NSRect content, NSUInteger style, NSUInteger backing, BOOL defer) {
    // Records the request, builds a content view and enters the window in the world's list. The
    // window starts off screen, as only bring_to_front adds it to world().screen.
    auto& w = world();
    auto& window = self_state<WindowState>(self, s);
    window.info.frame = content;
    window.info.style_mask = style;
    window.info.backing = backing;
    window.info.defer = defer != no;
    // The view fills the content area in the window's own coordinates, so its origin is zero: a
    // content rectangle of (100, 50, 400, 300) gives a view frame of (0, 0, 400, 300).
    id view = send<id, NSRect>(send<id>(cls("NSView"), "alloc"),
                               "initWithFrame:", make_rect(0, 0, content.size.width, content.size.height));
    // Takes over the reference that alloc returned. Retaining here as well would leave one too
    // many, and the view would never be freed.
    window.content_view = Strong::adopt(Object(view));
    // window_of_view depends on this pointer to answer for the content view and everything below
    // it.
    self_state<ViewState>(view, s).window = self;
    // The list does not retain its windows, so ~WindowState has to take the entry out again.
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

// Swaps the content view and moves the window pointer along with it. Nil leaves the window without
// a content view.
void window_set_content_view(id self, SEL s, id view) {
    auto& window = self_state<WindowState>(self, s);
    // Done before the assignment below, which may free the old view. Setting the same view again
    // also works, because its pointer is restored at the end.
    if (auto* old = state_as<ViewState>(window.content_view.raw())) {
        old->window = nullptr;
    }
    window.content_view = hold(view);
    if (auto* fresh = state_as<ViewState>(view)) {
        // The window already holds its own reference at this point, so leaving a former superview
        // cannot free the view.
        view_remove_from_superview(view, s);
        fresh->window = self;
    }
}

// Centres on the full 1440 by 900 screen and rounds down to whole points. A 400 by 300 window
// lands at (520, 300), and one 401 wide gets x = 519 from 519.5.
void window_center(id self, SEL s) {
    auto& info = self_state<WindowState>(self, s).info;
    ++info.center_calls;
    info.frame.origin.x = std::floor((screen_rect.size.width - info.frame.size.width) / 2.0);
    info.frame.origin.y = std::floor((screen_rect.size.height - info.frame.size.height) / 2.0);
}

// Erasing first keeps each window in the list at most once, whether or not it was already showing.
// The front is index 0: with a, b, c on screen, raising c gives c, a, b.
void bring_to_front(id window) {
    auto& screen = world().screen;
    std::erase(screen, window);
    screen.insert(screen.begin(), window);
    self_state<WindowState>(window, nullptr).info.visible = true;
}

// Raises the window without touching any key flag, unlike window_make_key_and_order_front.
void window_order_front_regardless(id self, SEL s) {
    ++self_state<WindowState>(self, s).info.order_front_regardless_calls;
    bring_to_front(self);
}

void window_make_key_and_order_front(id self, SEL s, id) {
    ++self_state<WindowState>(self, s).info.make_key_calls;
    // Goes through every live window, including those off screen, so that no earlier key window
    // keeps its flag.
    for (id other : world().windows) {
        self_state<WindowState>(other, s).info.key = other == self;
    }
    bring_to_front(self);
}

// Shared by orderOut: and close, and harmless for a window that is already off screen. No other
// window becomes key in its place. The order-out counter is left to window_order_out, so closing
// does not add to it.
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
    // Read before the flag is set, so that only the first close gives up the reference. A second
    // close is still counted and takes the window off screen, but does not release again.
    const bool was_closed = info.closed;
    info.closed = true;
    if (info.released_when_closed && !was_closed) {
        // Has to stay the last step: the release may free the window, and `info` would then refer
        // to freed memory.
        send<void>(self, "release");
    }
}

// The title bar's close button: only a titled, closable window has one, and it
// closes the window as close does (released when that is on).
void window_perform_close(id self, SEL s, id) {
    // Both bits are required, so a window with only one of them ignores the request.
    constexpr NSUInteger needed = style_mask::titled | style_mask::closable;
    const auto& state = self_state<WindowState>(self, s);
    if ((state.info.style_mask & needed) != needed) {
        return;
    }
    // The delegate may keep it open.
    id delegate = state.delegate;
    // The delegate method is optional, so it is asked for before it is called. Without a delegate,
    // or with one that does not implement it, the window closes.
    if (delegate != nullptr && send<BOOL, SEL>(delegate, "respondsToSelector:", sel("windowShouldClose:")) &&
        !send<BOOL, id>(delegate, "windowShouldClose:", self)) {
        return;
    }
    // Sent as a message so that a subclass's own close is honoured.
    send<void>(self, "close");
}

// Shifts the origin by the window's position and leaves the size alone. In a window at (520, 300),
// a rectangle at (10, 20) comes out at (530, 320).
NSRect window_convert_to_screen(id self, SEL s, NSRect rect) {
    const auto& frame = self_state<WindowState>(self, s).info.frame;
    rect.origin.x += frame.origin.x;
    rect.origin.y += frame.origin.y;
    return rect;
}

NSRect window_frame(id self, SEL s) { return self_state<WindowState>(self, s).info.frame; }

// One screen, which every window is on.
id screen_main(id self, SEL) {
    auto& w = world();
    // Here `self` is the screen class, which alloc needs. The object is made once and the world
    // keeps it, so repeated calls return the same screen.
    if (!w.main_screen) w.main_screen = Strong::adopt(Object(send<id>(send<id>(self, "alloc"), "init")));
    return w.main_screen.raw();
}
NSRect screen_frame(id, SEL) { return screen_rect; }
NSRect screen_visible_frame(id, SEL) { return visible_screen_rect; }
// Passes the NSScreen class in place of the window, because screen_main sends alloc to whatever it
// receives.
id window_screen(id, SEL) { return screen_main(as_id(cls("NSScreen")), nullptr); }
BOOL window_is_visible(id self, SEL s) { return to_bool(self_state<WindowState>(self, s).info.visible); }
NSUInteger window_style(id self, SEL s) { return self_state<WindowState>(self, s).info.style_mask; }

}  // namespace

// The world's lists hold bare pointers, so the window has to leave both before its memory goes.
// The content view may live on through another owner, and its window pointer is cleared while
// content_view still holds it.
WindowState::~WindowState() {
    auto& w = world();
    std::erase(w.windows, self);
    std::erase(w.screen, self);
    if (auto* content = state_as<ViewState>(content_view.raw())) {
        content->window = nullptr;
    }
}

void register_window_classes() {
    Class responder = standin_class("NSResponder");
    define<ScreenState>("NSScreen", standin_class("NSObject"), [](ClassBuilder& b) {
        b.class_method<id>("mainScreen", &screen_main)
            .method<NSRect>("frame", &screen_frame)
            .method<NSRect>("visibleFrame", &screen_visible_frame);
    });
    // The unary plus before the lambdas turns each into a plain function pointer, the same kind of
    // argument as the named functions beside them.
    define<WindowState>("NSWindow", responder, [](ClassBuilder& b) {
        b.method<id, NSRect, NSUInteger, NSUInteger, BOOL>("initWithContentRect:styleMask:backing:defer:", &window_init)
            .method<void, BOOL>(
                "setReleasedWhenClosed:",
                +[](id self, SEL s, BOOL flag) {
                    // Takes effect in window_close, so it has to be set before the first close.
                    self_state<WindowState>(self, s).info.released_when_closed = flag != no;
                })
            .method<void, BOOL>(
                "setOpaque:",
                +[](id self, SEL s, BOOL flag) { self_state<WindowState>(self, s).info.opaque = flag != no; })
            .method<BOOL>(
                "isOpaque", +[](id self, SEL s) { return to_bool(self_state<WindowState>(self, s).info.opaque); })
            .method<void, id>("setBackgroundColor:", &window_set_background)
            .method<void, BOOL>(
                "setHasShadow:",
                +[](id self, SEL s, BOOL flag) { self_state<WindowState>(self, s).info.has_shadow = flag != no; })
            .method<void, CGFloat>("setAlphaValue:", &window_set_alpha)
            .method<CGFloat>("alphaValue", &window_alpha)
            .method<void, id>("setTitle:", &window_set_title)
            .method<id>("title", &window_title)
            .method<void, BOOL>(
                "setTitlebarAppearsTransparent:",
                +[](id self, SEL s, BOOL flag) {
                    self_state<WindowState>(self, s).info.titlebar_appears_transparent = flag != no;
                })
            .method<void, BOOL>(
                "setMovableByWindowBackground:",
                +[](id self, SEL s, BOOL flag) {
                    self_state<WindowState>(self, s).info.movable_by_window_background = flag != no;
                })
            .method<id>("contentView", &window_content_view)
            .method<void, id>("setContentView:", &window_set_content_view)
            .method<void>("center", &window_center)
            .method<void>("orderFrontRegardless", &window_order_front_regardless)
            .method<void, id>("makeKeyAndOrderFront:", &window_make_key_and_order_front)
            .method<void, id>("orderOut:", &window_order_out)
            .method<void>("close", &window_close)
            .method<void, id>("performClose:", &window_perform_close)
            .method<void, id>("setDelegate:", &set_value<&WindowState::delegate>)
            .method<id>("delegate", &get_value<&WindowState::delegate>)
            .method<NSRect, NSRect>("convertRectToScreen:", &window_convert_to_screen)
            .method<NSRect>("frame", &window_frame)
            .method<id>("screen", &window_screen)
            .method<BOOL>("isVisible", &window_is_visible)
            .method<NSUInteger>("styleMask", &window_style);
    });
}

}  // namespace kuzo::appkit::standin
