/*
 * Builds the about window, with the artwork on the left and a text panel on the right, and shows
 * it through a window slot. The slot gets a builder rather than a window, so the artwork is read
 * only when a window has to be made. The target and the AppLocation are kept as plain pointers and
 * must outlive the AboutWindow.
 */
#include "tray/ui/about_window.hpp"

#include "common/version.hpp"
#include "tray/actions.hpp"
#include "tray/resources.hpp"
#include "tray/ui/widgets.hpp"

namespace kuzo::tray::ui {

using appkit::make_rect;

namespace {

// Label positions are relative to the panel, with y growing upwards. The panel starts at x 560, 10
// points after the artwork's right edge at 20 + 530 = 550.
void add_panel(appkit::View content, id target) {
    const appkit::View p = panel(content, make_rect(560, 64, 390, 500));
    label(p, "KUZO CLEANER", make_rect(28, 418, 330, 44), {29.0, true});
    label(p, "Deep macOS Cleanup", make_rect(30, 381, 330, 25), {15.0, false, TextTone::muted});
    // The two literals are joined at compile time, so KUZO_VERSION has to be a string literal.
    label(p, "VERSION " KUZO_VERSION, make_rect(30, 330, 330, 25), {12.5, true});
    label(p, about_badges_first, make_rect(30, 270, 330, 22), {11.5, true, TextTone::muted});
    label(p, about_badges_second, make_rect(30, 240, 330, 22), {11.5, true, TextTone::muted});
    label(p, product_tagline, make_rect(30, 178, 330, 24), {11.5, true});
    label(p, "Local-first · SQLite history", make_rect(30, 144, 330, 22), {10.5, false, TextTone::muted});
    button(p, target, make_rect(210, 34, 150, 42), "Готово", selector(Action::close_about)).set_key_equivalent("\r");
}

appkit::Retained<appkit::Window> make_about_window(id target, const AppLocation& app) {
    constexpr auto mask =
        appkit::style_mask::titled | appkit::style_mask::closable | appkit::style_mask::full_size_content_view;
    auto window = appkit::Window::make(make_rect(0, 0, 980, 640), mask, appkit::backing_store::buffered, false);
    // The slot owns the window; without this a title-bar close would release it and the slot could
    // not bring it back.
    window->set_released_when_closed(false);
    window->set_titlebar_appears_transparent(true);
    window->set_movable_by_window_background(true);
    window->set_title("KUZO Cleaner");
    window->set_opaque(false);
    window->set_background_color(palette::color(palette::window_background));

    const appkit::View content = window->content_view();
    frame_content(content, 24.0, 0.45);

    // Without the artwork the window still opens, with the panel alone.
    if (const auto artwork = load_resource_image(app, "Kuzo-About.png", false)) {
        const auto view = appkit::ImageView::make(make_rect(20, 42, 530, 530));
        view->set_image(*artwork);
        content.add_subview(*view);
    }
    add_panel(content, target);
    window->center();
    return window;
}

}  // namespace

void AboutWindow::open() {
    open_once(window_, [this] { return make_about_window(target_, *app_); });
}

void AboutWindow::close() { close_ordered_out(window_); }

}  // namespace kuzo::tray::ui
