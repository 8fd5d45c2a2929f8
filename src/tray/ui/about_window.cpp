/*
 * Builds the about window in layers: a translucent window, a bordered content view, then the
 * artwork on the left and a text panel on the right. make_about_window sets up the first two and
 * calls add_panel, which writes its lines through about_text and adds the closing button. Nothing
 * here shows the window or keeps a reference to it; the caller receives the only owning handle.
 */
#include "tray/ui/about_window.hpp"

#include "common/version.hpp"
#include "tray/actions.hpp"
#include "tray/resources.hpp"
#include "tray/ui/theme.hpp"

namespace kuzo::tray::ui {

using appkit::make_rect;

namespace {

constexpr appkit::Rgba window_background{0.008, 0.032, 0.052, 0.99};
constexpr appkit::Rgba content_border{0.1, 0.76, 1.0, 0.45};
constexpr appkit::Rgba panel_background{0.028, 0.09, 0.13, 0.96};
constexpr appkit::Rgba panel_border{0.13, 0.74, 1.0, 0.34};
constexpr appkit::Rgba text_normal{1.0, 1.0, 1.0, 1.0};
constexpr appkit::Rgba text_muted{0.52, 0.76, 0.88, 1.0};

// The panel spans x 560 to 950 in the 980-point window, clear of the artwork, which ends at 20 +
// 530 = 550.
void add_panel(appkit::View content, id target) {
    const auto panel = appkit::View::make(make_rect(560, 64, 390, 500));
    panel->set_wants_layer(true);
    const appkit::Layer layer = panel->layer();
    layer.set_background_color(appkit::Color::calibrated(panel_background));
    layer.set_border_color(appkit::Color::calibrated(panel_border));
    layer.set_border_width(1.0);
    layer.set_corner_radius(20.0);
    content.add_subview(*panel);

    // Subviews are placed in the panel's own coordinates, with y growing upwards: the heading at
    // 418 is near the top of the 500-point panel and the button at 34 near its bottom.
    const appkit::View p = *panel;
    about_text(p, "KUZO CLEANER", make_rect(28, 418, 330, 44), true, false, 29.0);
    about_text(p, "Deep macOS Cleanup", make_rect(30, 381, 330, 25), false, true, 15.0);
    about_text(p, "VERSION " KUZO_VERSION, make_rect(30, 330, 330, 25), true, false, 12.5);
    about_text(p, about_badges_first, make_rect(30, 270, 330, 22), true, true, 11.5);
    about_text(p, about_badges_second, make_rect(30, 240, 330, 22), true, true, 11.5);
    about_text(p, ui::product_tagline, make_rect(30, 178, 330, 24), true, false, 11.5);
    about_text(p, "Local-first · SQLite history", make_rect(30, 144, 330, 22), false, true, 10.5);

    const auto done = appkit::Button::make(make_rect(210, 34, 150, 42));
    done->set_title("Готово");
    done->set_bezel_style(appkit::bezel_style::rounded);
    done->set_action(selector(Action::close_about));
    // AppKit does not retain a control's target, so the target has to outlive the window.
    done->set_target(target);
    done->set_key_equivalent("\r");
    p.add_subview(*done);
}

}  // namespace

// The returned label is for callers that want to adjust it further; add_panel ignores it, as the
// parent already holds the view.
appkit::TextField about_text(appkit::View parent, std::string_view text, appkit::NSRect rect, bool bold, bool muted,
                             double size) {
    const appkit::TextField label = appkit::TextField::label(text);
    label.set_frame(rect);
    label.set_font(bold ? appkit::Font::bold_system(size) : appkit::Font::system(size));
    label.set_text_color(appkit::Color::calibrated(muted ? text_muted : text_normal));
    parent.add_subview(label);
    return label;
}

appkit::Retained<appkit::Window> make_about_window(id target) {
    // The content view reaches under the title bar, which is made transparent below, so the
    // artwork and panel share one unbroken background.
    constexpr auto mask =
        appkit::style_mask::titled | appkit::style_mask::closable | appkit::style_mask::full_size_content_view;
    auto window = appkit::Window::make(make_rect(0, 0, 980, 640), mask, appkit::backing_store::buffered, false);
    // Closing from the title bar must not release the window, because the Retained handle still
    // owns it; otherwise that handle would dangle.
    window->set_released_when_closed(false);
    window->set_titlebar_appears_transparent(true);
    window->set_movable_by_window_background(true);
    window->set_title("KUZO Cleaner");
    window->set_opaque(false);
    window->set_background_color(appkit::Color::calibrated(window_background));

    const appkit::View content = window->content_view();
    content.set_wants_layer(true);
    const appkit::Layer layer = content.layer();
    layer.set_border_color(appkit::Color::calibrated(content_border));
    layer.set_border_width(1.0);
    layer.set_corner_radius(24.0);
    // Clips sublayers to the rounded corners as well as the layer's own background.
    layer.set_masks_to_bounds(true);

    // A missing image only leaves the left side empty; the panel and its button are still built.
    if (const auto artwork = load_resource_image("Kuzo-About.png", false)) {
        const auto view = appkit::ImageView::make(make_rect(20, 42, 530, 530));
        view->set_image(*artwork);
        content.add_subview(*view);
    }
    add_panel(content, target);
    window->center();
    return window;
}

}  // namespace kuzo::tray::ui
