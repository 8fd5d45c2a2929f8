/*
 * Builds the menu-bar application and runs its event loop. run_application checks the thread, then
 * calls start_up, which creates the controller, shows the launch window, fills the menu and
 * schedules the timers. Menu and timers all target that one controller, so the returned TrayApp
 * must stay alive while the loop runs.
 */
#include "tray/app.hpp"

#include <fmt/core.h>

#include <cstdio>
#include <cstdlib>

#include "common/os.hpp"
#include "tray/controller.hpp"
#include "tray/login_item.hpp"
#include "tray/status_menu.hpp"

namespace kuzo::tray {

Result<TrayApp> start_up(StartOptions options) {
    appkit::start_platform();
    // The event loop is not running yet, so objects autoreleased during start-up need this pool.
    const appkit::AutoreleasePool pool;

    appkit::Application::prepare_activation_policy(appkit::activation_policy::accessory);
    const auto application = appkit::Application::shared();
    application.set_activation_policy(appkit::activation_policy::accessory);

    KUZO_TRY(created, Controller::create(*options.app));
    TrayApp app{std::move(*created), {}, {}};
    Controller& controller = Controller::of(app.controller.raw());

    // A borrowed pointer: app.controller keeps the object alive, and moving app out does not
    // change its address.
    const id target = app.controller.raw();
    controller.launch().show();
    // When the caller asks for the status window, the system status bar is not even queried.
    const bool status_bar = !options.status_window && appkit::StatusBar::system();
    if (status_bar) app.status_item = install_status_item(controller.status(), target);
    controller.status().build(target);
    controller.status().set_login_item_checked(LoginItem::enabled(*options.app));
    controller.show_latest(false);
    if (!status_bar) app.status_window = install_status_window(controller.status(), target);

    // Both repeat for the life of the process; neither is ever invalidated.
    // The animation also reads what a run has removed while the menu is open.
    appkit::Timer::schedule(animation_interval, target, appkit::sel(selector(Action::animation_tick)), nullptr, true)
        .fire_while_tracking();
    // Unlike the animation timer, this one is not set to fire during menu tracking.
    appkit::Timer::schedule(launch_interval, target, appkit::sel(selector(Action::launch_tick)), nullptr, true);
    return app;
}

int run_application() {
    if (!os::is_main_thread()) {
        std::fputs(main_thread_message, stderr);
        std::fputs("\n", stderr);
        std::abort();
    }
    // Held in this frame until run() returns, which keeps the controller and status item retained.
    auto app = start_up();
    if (!app) {
        fmt::print(stderr, "Kuzo-Cleaner: {}\n", app.error().report());
        return 1;
    }
    appkit::Application::shared().run();
    return 0;
}

}  // namespace kuzo::tray
