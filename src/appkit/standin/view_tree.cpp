// Inspection of the stand-in windows, their view trees and images.

#include <functional>
#include <string>

#include "appkit/runtime.hpp"
#include "appkit/standin/testing.hpp"
#include "appkit/standin/world.hpp"

namespace kuzo::appkit::standin {

namespace {

// Works from the C++ type of the state, not the Objective-C class name. The order of the tests
// matters, since a state can match a base type as well as its own.
ViewKind kind_of(const State* state) {
    if (auto* button = dynamic_cast<const ButtonState*>(state)) {
        return button->status_bar_button ? ViewKind::status_bar_button : ViewKind::button;
    }
    if (dynamic_cast<const TextFieldState*>(state) != nullptr) {
        return ViewKind::text_field;
    }
    if (dynamic_cast<const ImageViewState*>(state) != nullptr) {
        return ViewKind::image_view;
    }
    if (dynamic_cast<const ProgressState*>(state) != nullptr) {
        return ViewKind::progress_indicator;
    }
    if (dynamic_cast<const ScrollViewState*>(state) != nullptr) {
        return ViewKind::scroll_view;
    }
    // Has to follow the specific controls: a button's state is also a ControlState and would be
    // reported as other if this came first.
    if (dynamic_cast<const ControlState*>(state) != nullptr) {
        return ViewKind::other;
    }
    return ViewKind::view;
}

// The id is recorded even when it has no ImageState; only the path then stays empty.
void fill_image(ViewInfo& info, id image) {
    info.image = image;
    if (auto* state = state_as<ImageState>(image)) {
        info.image_path = state->info.path;
    }
}

// Visits a node before its children, and children in subview order, which is what makes "first" in
// the finders below mean depth first. It passes references into the caller's tree, not copies, and
// cannot be stopped early.
void walk(const ViewInfo& node, const std::function<void(const ViewInfo&)>& visit) {
    visit(node);
    for (const auto& child : node.subviews) {
        walk(child, visit);
    }
}

}  // namespace

// ---- windows and views ---------------------------------------------------------------

std::vector<id> windows_on_screen() {
    std::vector<id> out;
    for (id window : world().screen) {
        // The world's list also holds windows that belong to the status bar; they are left out, so
        // the result can be shorter than world().screen.
        if (!self_state<WindowState>(window, nullptr).status_bar_window) {
            out.push_back(window);
        }
    }
    return out;
}

// Goes through world().windows instead of the screen list, so windows that are hidden or not yet
// shown are included.
std::vector<id> all_windows() {
    std::vector<id> out;
    for (id window : world().windows) {
        if (!self_state<WindowState>(window, nullptr).status_bar_window) {
            out.push_back(window);
        }
    }
    return out;
}

WindowInfo window_info(id window) {
    auto* state = state_as<WindowState>(window);
    if (state == nullptr) {
        return {};
    }
    // The state keeps most of the record ready to copy. The window's id and the view tree are
    // filled in on each call, so the tree is as fresh as the call. A window without a content view
    // gets a default ViewInfo with a null view.
    WindowInfo info = state->info;
    info.window = window;
    info.content = view_info(state->content_view.raw());
    return info;
}

// Builds a snapshot of the view and everything below it; later changes to the views need a new
// call. The blocks add up instead of excluding each other: a button passes through the control
// block and then its own. Something that is not a view gives a default record.
ViewInfo view_info(id view) {
    ViewInfo info;
    auto* state = state_as<ViewState>(view);
    if (state == nullptr) {
        return info;
    }
    info.view = view;
    info.class_name = class_name(view);
    info.kind = kind_of(state);
    info.frame = state->frame;
    info.wants_layer = state->wants_layer;
    // Left empty when the view has no layer, which keeps that case apart from a layer whose values
    // are all defaults.
    if (auto* layer = state_as<LayerState>(state->layer.raw())) {
        info.layer = layer->info;
    }
    info.window = window_of_view(view);
    info.superview = state->superview;
    info.tool_tip = state->tool_tip;

    if (auto* control = dynamic_cast<ControlState*>(state)) {
        info.tag = control->tag;
        info.enabled = control->enabled;
        info.target = control->target;
        info.action = selector_name(control->action);
        // One field serves both button titles and text field values, so the text searches below
        // need not tell them apart.
        info.text = control->text;
        info.font = control->font;
        info.send_action_mask = control->send_action_mask;
    }
    if (auto* field = dynamic_cast<TextFieldState*>(state)) {
        info.text_color = field->text_color;
        info.background_color = field->background_color;
        info.draws_background = field->draws_background;
        info.bezeled = field->bezeled;
        info.is_label = field->is_label;
    }
    if (auto* button = dynamic_cast<ButtonState*>(state)) {
        info.state = button->state;
        info.button_type = button->button_type;
        info.bezel_style = button->bezel_style;
        info.key_equivalent = button->key_equivalent;
        info.content_tint = button->content_tint;
        // Stays nullopt without an attributed title, so a caller can tell that from an empty one.
        // The plain title remains in text either way.
        if (auto* title = state_as<AttributedStringState>(button->attributed_title.raw())) {
            info.attributed_title = title->text;
            info.attributed_title_color = title->foreground;
        }
        fill_image(info, button->image.raw());
    }
    if (auto* image_view = dynamic_cast<ImageViewState*>(state)) {
        fill_image(info, image_view->image.raw());
    }
    if (auto* progress = dynamic_cast<ProgressState*>(state)) {
        info.indeterminate = progress->indeterminate;
        info.min_value = progress->min_value;
        info.max_value = progress->max_value;
        info.value = progress->value;
    }
    if (auto* scroll = dynamic_cast<ScrollViewState*>(state)) {
        info.has_vertical_scroller = scroll->has_vertical_scroller;
        info.autohides_scrollers = scroll->autohides_scrollers;
        info.draws_background = scroll->draws_background;
        info.document_view = scroll->document;
        if (scroll->document != nullptr) {
            // Asked by message, so the answer is the one the app's own code would get. Without a
            // document there is nothing to ask about and document_visible stays nullopt.
            info.document_visible = send<NSRect>(view, "documentVisibleRect");
        }
    }
    for (const auto& child : state->subviews) {
        info.subviews.push_back(view_info(child.raw()));
    }
    return info;
}

// The pointers lead into root, so the caller has to keep that tree alive and unchanged. Passing
// window_info(w).content straight from the call leaves them dangling once the statement ends.
std::vector<const ViewInfo*> find_views(const ViewInfo& root, ViewKind kind) {
    std::vector<const ViewInfo*> out;
    walk(root, [&](const ViewInfo& node) {
        if (node.kind == kind) {
            out.push_back(&node);
        }
    });
    return out;
}

const ViewInfo* find_view_with_text(const ViewInfo& root, std::string_view text) {
    const ViewInfo* found = nullptr;
    walk(root, [&](const ViewInfo& node) {
        // walk() goes on after a match, so this test keeps the first one. The kinds are checked
        // because view_info() fills text for other controls too. The whole text has to be equal; a
        // part of it does not match.
        if (found == nullptr &&
            (node.kind == ViewKind::text_field || node.kind == ViewKind::button ||
             node.kind == ViewKind::status_bar_button) &&
            node.text == text) {
            found = &node;
        }
    });
    return found;
}

// Views that are not controls report tag 0, as does a control whose tag is 0, so the kind narrows
// the search. Looking for tag 0 gives the first such view of that kind.
const ViewInfo* find_view_with_tag(const ViewInfo& root, NSInteger tag, ViewKind kind) {
    const ViewInfo* found = nullptr;
    walk(root, [&](const ViewInfo& node) {
        if (found == nullptr && node.kind == kind && node.tag == tag) {
            found = &node;
        }
    });
    return found;
}

std::vector<std::string> texts(const ViewInfo& root) {
    std::vector<std::string> out;
    walk(root, [&](const ViewInfo& node) {
        if (node.kind == ViewKind::text_field || node.kind == ViewKind::button ||
            node.kind == ViewKind::status_bar_button) {
            // Empty texts are kept, so an untitled button still takes a place in the list.
            out.push_back(node.text);
        }
    });
    return out;
}

// ---- images -------------------------------------------------------------------------

std::optional<ImageInfo> image_info(id image) {
    if (auto* state = state_as<ImageState>(image)) {
        return state->info;
    }
    return std::nullopt;
}

int image_loads() { return world().image_loads; }

}  // namespace kuzo::appkit::standin
