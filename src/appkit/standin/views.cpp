// Views, layers and controls: buttons, text fields, image views, progress
// indicators and scroll views.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "appkit/runtime.hpp"
#include "appkit/standin/classes.hpp"
#include "appkit/standin/painter.hpp"

namespace kuzo::appkit::standin {

// Implements the view tree, layers, scroll views, controls and progress indicators as functions
// that register_view_classes binds to Objective-C selectors. They reach their data through
// self_state, which aborts with the selector when the object's state is of another kind. A parent
// owns its subviews through Strong entries, while superview, window and a scroll view's document
// are bare pointers that have to be cleared when the link ends. Attaching and detaching therefore
// go through view_add_subview and this function, and scroll_set_document builds on both.
void view_remove_from_superview(id self, SEL s) {
    auto& view = self_state<ViewState>(self, s);
    if (view.superview == nullptr) {
        return;
    }
    auto& parent = self_state<ViewState>(view.superview, s);
    // Cleared before the parent lets go of its reference, because that release may free the view
    // and with it the state that `view` refers to.
    view.superview = nullptr;
    // A scroll view also points at its document without owning it, so that pointer has to go
    // together with the subviews entry that kept the document alive.
    if (auto* scroll = dynamic_cast<ScrollViewState*>(&parent); scroll != nullptr && scroll->document == self) {
        scroll->document = nullptr;
    }
    for (auto it = parent.subviews.begin(); it != parent.subviews.end(); ++it) {
        if (it->raw() == self) {
            // Moving the reference out first delays the release until the vector has finished
            // erasing. If it was the last one, the child's destructor then runs against a
            // consistent list.
            Strong keep = std::move(*it);
            parent.subviews.erase(it);
            break;
        }
    }
}

// Appends the child as the last subview, moving it from its present parent if it has one. Adding a
// view again to the same parent also moves it to the end: with subviews a, b, c, adding a gives b,
// c, a. A nil child is ignored.
void view_add_subview(id self, SEL s, id child) {
    if (child == nullptr) {
        return;
    }
    if (child == self) {
        fail_hard("-[NSView addSubview:]: a view cannot contain itself");
    }
    // The old parent may hold the only reference, so this one keeps the child alive between
    // leaving that parent and being stored in the new one.
    Strong keep = hold(child);
    view_remove_from_superview(child, s);
    self_state<ViewState>(self, s).subviews.push_back(hold(child));
    // The back pointer is not retained, since a parent and child owning each other would never be
    // freed. ~ViewState and view_remove_from_superview reset it.
    self_state<ViewState>(child, s).superview = self;
}

namespace {

// ---- views and layers ------------------------------------------------------------------

id view_init_frame(id self, SEL s, NSRect frame) {
    self_state<ViewState>(self, s).frame = frame;
    return self;
}

// Goes through a message rather than calling view_init_frame directly, so a subclass that
// overrides initWithFrame: is also set up when it is created with plain init.
id view_init(id self, SEL) { return send<id, NSRect>(self, "initWithFrame:", NSRect{}); }

// Derived from the frame on each call: the origin is zero and the size is the frame's. A frame of
// (30, 40, 200, 100) gives bounds of (0, 0, 200, 100).
NSRect view_bounds(id self, SEL s) { return NSRect{{}, self_state<ViewState>(self, s).frame.size}; }

id view_window(id self, SEL) { return window_of_view(self); }
id view_superview(id self, SEL s) { return self_state<ViewState>(self, s).superview; }

void view_set_wants_layer(id self, SEL s, BOOL flag) {
    auto& view = self_state<ViewState>(self, s);
    view.wants_layer = flag != no;
    // The layer is made once, on the first request, and is kept with its settings when the flag is
    // turned off again. With world().layers off the flag is still recorded but no layer appears,
    // so callers have to cope with a nil layer.
    if (view.wants_layer && !view.layer && world().layers) {
        view.layer = Strong::adopt(Object(new_object("CALayer")));
    }
}

id view_layer(id self, SEL s) { return self_state<ViewState>(self, s).layer.raw(); }

// Copies the colour value out of the CGColorRef. The NSColor owns what the pointer refers to, so
// keeping the pointer would tie the layer to that object's lifetime. Null removes the background.
void layer_set_background(id self, SEL s, CGColorRef color) {
    self_state<LayerState>(self, s).info.background =
        color == nullptr ? std::nullopt : std::optional<Rgba>(color->rgba);
}

// Copies the value for the same reason as layer_set_background, and null leaves the border without
// a colour of its own.
void layer_set_border_color(id self, SEL s, CGColorRef color) {
    self_state<LayerState>(self, s).info.border_color =
        color == nullptr ? std::nullopt : std::optional<Rgba>(color->rgba);
}

void layer_set_border_width(id self, SEL s, CGFloat width) {
    self_state<LayerState>(self, s).info.border_width = width;
}
CGFloat layer_border_width(id self, SEL s) { return self_state<LayerState>(self, s).info.border_width; }
void layer_set_corner_radius(id self, SEL s, CGFloat r) { self_state<LayerState>(self, s).info.corner_radius = r; }
CGFloat layer_corner_radius(id self, SEL s) { return self_state<LayerState>(self, s).info.corner_radius; }
void layer_set_masks(id self, SEL s, BOOL flag) { self_state<LayerState>(self, s).info.masks_to_bounds = flag != no; }
BOOL layer_masks(id self, SEL s) { return to_bool(self_state<LayerState>(self, s).info.masks_to_bounds); }

// Replaces the document by detaching the old one and adding the new one as an ordinary subview,
// which is where its ownership lies. Passing nil just empties the scroll view.
void scroll_set_document(id self, SEL s, id document) {
    auto& scroll = self_state<ScrollViewState>(self, s);
    if (scroll.document != nullptr) {
        // This releases the scroll view's reference and also sets scroll.document to null, so the
        // field does not point at a freed view if nothing follows.
        view_remove_from_superview(scroll.document, s);
    }
    if (document != nullptr) {
        view_add_subview(self, s, document);
    }
    // The bare pointer is covered by the reference that view_add_subview has just stored in
    // subviews.
    scroll.document = document;
    // The old offset was clamped to the old document's size, so it must not carry over to the new
    // one.
    scroll.visible_origin = NSPoint{};
}

id scroll_document(id self, SEL s) { return self_state<ScrollViewState>(self, s).document; }

// No borders and overlay scrollers: the visible part is the scroll view's own size.
NSSize scroll_content_size(id self, SEL s) { return self_state<ScrollViewState>(self, s).frame.size; }

// Reports the visible part in the document's coordinates, never larger than the document itself. A
// 300 by 200 scroll view over a 250 by 1000 document gives a size of 250 by 200. Without a
// document the result is the scroll view's own size at the origin.
NSRect scroll_document_visible_rect(id self, SEL s) {
    const auto& scroll = self_state<ScrollViewState>(self, s);
    if (scroll.document == nullptr) {
        return NSRect{{}, scroll.frame.size};
    }
    const NSSize document = self_state<ViewState>(scroll.document, s).frame.size;
    return NSRect{scroll.visible_origin, NSSize{std::min(scroll.frame.size.width, document.width),
                                                std::min(scroll.frame.size.height, document.height)}};
}

// Scrolls the nearest scroll view around this view so that `point` (in this
// view's coordinates) is the visible part's bottom left, kept within the document.
void view_scroll_point(id self, SEL s, NSPoint point) {
    // Climbs from this view to its ancestors, keeping `point` in the coordinates of the current
    // `view`. If the climb ends without meeting a document view, nothing is scrolled.
    for (id view = self; view != nullptr;) {
        const auto& state = self_state<ViewState>(view, s);
        auto* scroll = state_as<ScrollViewState>(state.superview);
        // Being inside a scroll view is not enough: a view added to it as a plain subview does not
        // scroll, and the search goes on outward from there.
        if (scroll != nullptr && scroll->document == view) {
            const NSSize document = state.frame.size;
            const NSSize visible = scroll->frame.size;
            // With a document 1000 high and 200 visible, y is kept between 0 and 800, so 900
            // becomes 800. The inner max matters when the document is smaller than the visible
            // part: std::clamp requires its upper bound not to be below its lower one, and a
            // negative difference would break that.
            scroll->visible_origin = NSPoint{std::clamp(point.x, 0.0, std::max(0.0, document.width - visible.width)),
                                             std::clamp(point.y, 0.0, std::max(0.0, document.height - visible.height))};
            return;
        }
        // Adding the frame's origin turns the point into the superview's coordinates, as bounds
        // start at zero. A point (10, 20) in a view placed at (0, 500) becomes (10, 520).
        point.x += state.frame.origin.x;
        point.y += state.frame.origin.y;
        view = state.superview;
    }
}

// ---- controls ------------------------------------------------------------------------

NSInteger control_send_action_on(id self, SEL s, NSSendActionMask mask) {
    // Replaces the whole mask rather than adding to it, and returns the one it replaced so that a
    // caller can restore it later.
    auto& control = self_state<ControlState>(self, s);
    const auto previous = static_cast<NSInteger>(control.send_action_mask);
    control.send_action_mask = static_cast<NSEventMask>(mask);
    return previous;
}

NSInteger control_integer(id self, SEL s) { return parse_integer(self_state<ControlState>(self, s).text); }
// The number is kept only as text, so stringValue, integerValue and doubleValue all read the same
// field and cannot disagree. Setting 42 stores "42", which doubleValue reads back as 42.0.
void control_set_integer(id self, SEL s, NSInteger v) { self_state<ControlState>(self, s).text = std::to_string(v); }
// strtod takes the leading number and ignores what follows: "3.5 kg" gives 3.5, and empty or
// non-numeric text gives 0.
double control_double(id self, SEL s) { return std::strtod(self_state<ControlState>(self, s).text.c_str(), nullptr); }

// Copies the font's description, so the control does not depend on the font object afterwards.
// Nil, or an object that is not a font, returns the control to the default that
// control_size_to_fit falls back on.
void control_set_font(id self, SEL s, id font) {
    auto* f = state_as<FontState>(font);
    self_state<ControlState>(self, s).font = f == nullptr ? std::nullopt : std::optional<FontInfo>(f->info);
}

// As AppKit's cells measure: the text's one-line width, plus the inset a label keeps on
// each side, or the bezel's room around a button's title; the height stays.
void control_size_to_fit(id self, SEL s) {
    auto& control = self_state<ControlState>(self, s);
    // A control that was never given a font is measured in the default size, not bold.
    const FontInfo font = control.font.value_or(FontInfo{drawing::default_font_size, false});
    const double text_width = drawing::layout_size(drawing::make_layout(control.text, font).get()).first;
    double extra = 4.0;
    if (auto* field = dynamic_cast<TextFieldState*>(&control); field != nullptr && field->bezeled) extra = 8.0;
    // A button is never a text field, so at most one of these two casts succeeds, and the button's
    // value replaces the initial 4.
    if (auto* button = dynamic_cast<ButtonState*>(&control)) {
        // A check box needs room for the box to the left of its title instead of a bezel around
        // it.
        extra = button->button_type == button_type::check_box ? drawing::check_box_title_offset + 2.0 : 12.0;
    }
    // Rounded up so that a fraction of a point does not cut off the text. A text 50.3 wide gives
    // 55 for a label, 59 for a bezeled field and 63 for a push button.
    control.frame.size.width = std::ceil(text_width + extra);
}

BOOL control_send_action(id self, SEL, SEL action, id target) { return to_bool(send_action(action, target, self)); }

// Makes the cell on the first call and returns the same one afterwards, so a flag set on it is
// still there the next time. The control owns the cell and the caller gets an unretained pointer.
id control_cell(id self, SEL s) {
    auto& control = self_state<ControlState>(self, s);
    if (!control.cell) control.cell = Strong::adopt(Object(send<id>(send<id>(cls("NSCell"), "alloc"), "init")));
    return control.cell.raw();
}

BOOL control_perform_click(id self, SEL) { return to_bool(press_button(self)); }
// Matches the signature of performClick:, which takes a sender and returns nothing, so both the
// sender and the result of the press are dropped.
void control_perform_click_void(id self, SEL s, id) { control_perform_click(self, s); }

// Keeps the styled title and copies its characters into the plain text, so that title and
// sizeToFit follow it. If the argument is nil or no attributed string, the plain text stays as it
// was.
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

// Reduces the value to -1, 0 or 1 by its sign: 5 is stored as 1 and -3 as -1.
void button_set_state(id self, SEL s, NSInteger state) {
    // Two-state buttons take any non-zero state as on.
    self_state<ButtonState>(self, s).state = state == 0 ? 0 : (state < 0 ? -1 : 1);
}

// Backs a class method, so `self` is the class, and alloc sent to it creates an instance of the
// very class that was asked. The new field is autoreleased because the caller does not own the
// result.
id text_field_label(id self, SEL, id text) {
    id field = send<id, NSRect>(send<id>(self, "alloc"), "initWithFrame:", NSRect{});
    // There is no selector at hand for this lookup. It would only be used to report a state of the
    // wrong kind.
    auto& state = self_state<TextFieldState>(field, nullptr);
    state.text = string_value(text);
    state.is_label = true;
    // A new field starts out editable, so a label has to turn this off explicitly.
    state.editable = false;
    state.bezeled = false;
    state.draws_background = false;
    return autorelease(field);
}

void image_view_set_image(id self, SEL s, id image) { self_state<ImageViewState>(self, s).image = hold(image); }
id image_view_image(id self, SEL s) { return self_state<ImageViewState>(self, s).image.raw(); }

}  // namespace

// Finds the nearest window pointer on the way up. Windows set that pointer on their content view,
// so a nested view gets its answer from an ancestor. A tree that is in no window, or an ancestor
// without view state, gives null.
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

// Children held elsewhere outlive their parent, and their superview would then point at freed
// memory. This body runs before the subviews member is destroyed, so each child is still alive
// when its pointer is reset.
ViewState::~ViewState() {
    for (const auto& child : subviews) {
        if (auto* state = state_as<ViewState>(child.raw())) {
            state->superview = nullptr;
        }
    }
}

// Superclasses are defined before the classes built on them, because define needs the parent's
// Class. The state types have to follow the same inheritance: an inherited method such as frame
// looks for a ViewState, and a subclass whose state did not derive from it would abort there.
void register_view_classes() {
    Class object = standin_class("NSObject");
    Class responder = standin_class("NSResponder");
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

    // Plain fields such as frame use accessors instantiated on a member pointer. The template
    // arguments of method give the return type first and then the argument types, and have to
    // match the bound function.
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
            .method<void, NSPoint>("scrollPoint:", &view_scroll_point)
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
            .method<id>("documentView", &scroll_document)
            .method<NSSize>("contentSize", &scroll_content_size)
            .method<NSRect>("documentVisibleRect", &scroll_document_visible_rect);
    });
    // Derives from the view and not from the control, so doubleValue here is a number of its own
    // rather than parsed text.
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

    define<CellState>("NSCell", object, [](ClassBuilder& b) {
        b.method<void, BOOL>("setSendsActionOnEndEditing:", &set_flag<&CellState::sends_action_on_end_editing>)
            .method<BOOL>("sendsActionOnEndEditing", &get_flag<&CellState::sends_action_on_end_editing>);
    });
    // Buttons, text fields and image views build on this class and share its text, target, action
    // and tag.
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
            .method<NSInteger, NSSendActionMask>("sendActionOn:", &control_send_action_on)
            .method<BOOL, SEL, id>("sendAction:to:", &control_send_action)
            .method<void, NSInteger>("setAlignment:", &set_value<&ControlState::alignment>)
            .method<void>("sizeToFit", &control_size_to_fit)
            .method<void, id>("performClick:", &control_perform_click_void)
            .method<id>("cell", &control_cell);
    });
    Class button = define<ButtonState>("NSButton", control, [](ClassBuilder& b) {
        // title and the inherited stringValue use the same field, so setting either one changes
        // both.
        b.method<void, id>("setTitle:", &set_text<&ButtonState::text>)
            .method<id>("title", &get_text<&ButtonState::text>)
            .method<void, id>("setImage:", &button_set_image)
            .method<id>("image", &button_image)
            .method<void, NSBezelStyle>("setBezelStyle:", &set_value<&ButtonState::bezel_style>)
            .method<NSBezelStyle>("bezelStyle", &get_value<&ButtonState::bezel_style>)
            .method<void, NSButtonType>("setButtonType:", &set_value<&ButtonState::button_type>)
            .method<void, id>("setKeyEquivalent:", &set_text<&ButtonState::key_equivalent>)
            .method<id>("keyEquivalent", &get_text<&ButtonState::key_equivalent>)
            .method<void, NSInteger>("setState:", &button_set_state)
            .method<void, BOOL>("setBordered:", &set_flag<&ButtonState::bordered>)
            .method<NSInteger>("state", &get_value<&ButtonState::state>)
            .method<void, id>("setContentTintColor:", &set_color<&ButtonState::content_tint>)
            .method<void, id>("setAttributedTitle:", &button_set_attributed_title)
            .method<id>("attributedTitle", &button_attributed_title);
    });
    Class status_button = define<ButtonState>("NSStatusBarButton", button, [](ClassBuilder&) {});
    // Assigned after define, so that this entry decides the starting state: a plain button begins
    // with the title "Button".
    factories()[button] = [] {
        auto* state = new ButtonState();
        state->text = "Button";
        return state;
    };
    // Status bar buttons share ButtonState with ordinary ones, and the flag is what tells them
    // apart. They start with an empty title.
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
}

}  // namespace kuzo::appkit::standin
