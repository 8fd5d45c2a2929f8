// The result popup of a finished run: opened by the supervision, closed by its button.

#include "tray/controller.hpp"
#include "tray/ui/result_popup.hpp"

namespace kuzo::tray {

void Controller::open_result_popup(const history::CleanupResult& result) {
    close_ordered_out(result_window);
    const appkit::Button button = status_button ? *status_button : appkit::Button();
    auto window = ui::make_result_popup(result, object_, ui::result_popup_origin(button));
    // The application is not activated and the popup is not made key.
    window->order_front_regardless();
    result_window = std::move(window);
}

void Controller::close_result_popup() {
    close_ordered_out(result_window);
    set_status_text(title_idle);
}

}  // namespace kuzo::tray
