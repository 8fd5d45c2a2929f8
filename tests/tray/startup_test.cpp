// Start-up, the status item and its menu, clicks, and the launch animation.

#include <gtest/gtest.h>
#include <objc/runtime.h>

#include <algorithm>
#include <thread>

#include "tray/app.hpp"
#include "tray/app_paths.hpp"
#include "tray/ui/launch_window.hpp"
#include "tray/resources.hpp"
#include "tray_fixture.hpp"

namespace kuzo::tray::test {
namespace {

using appkit::event_type::left_mouse_down;
using appkit::event_type::left_mouse_up;
using appkit::event_type::right_mouse_down;
using appkit::event_type::right_mouse_up;

// An empty string stands for a separator. The entries are in menu order, and the action list in
// InstallsTheStatusItemMenuAndTimers is indexed in step with them.
const std::vector<std::string> idle_menu{"Старт очистки",       "", "Статистика…", "Настройки…",
                                         "Запускать при входе", "", "О программе", "Выход"};

using StartUp = TrayTest;

TEST_F(StartUp, BuildsTheControllerClassOnce) {
    start_app();
    const id object = app_->controller.raw();
    Class c = object_getClass(object);
    // Objective-C class names are shared by the whole process, so the class can be registered
    // once. Later controllers have to find it by this name, as the second one below does.
    EXPECT_STREQ(class_getName(c), "kuzo_cleaner_tray::Controller0.3.0");
    EXPECT_EQ(class_getSuperclass(c), objc_getClass("NSObject"));
    EXPECT_TRUE(class_conformsToProtocol(c, objc_getProtocol("NSObject")));
    for (const char* selector :
         {"startPause:", "stop:", "resetStatusIcon:", "animationTick:", "launchTick:", "closeResultPopup:",
          "trayClicked:", "openStatistics:", "openSettings:", "toggleSetting:", "ageChanged:", "resetDefaults:",
          "closeSettings:", "closeAbout:", "about:", "toggleLoginItem:", "quit:"}) {
        // Timers, menu items and controls reach these methods by name at run time. The compiler
        // cannot notice a missing or misspelt one; it would fail when the message is sent.
        EXPECT_TRUE(appkit::responds_to(object, appkit::sel(selector))) << selector;
    }
    // A second controller reuses the registered class.
    auto second = Controller::create(location_);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(object_getClass(second->raw()), c);
}

TEST_F(StartUp, InstallsTheStatusItemMenuAndTimers) {
    start_app();
    EXPECT_EQ(standin::application().activation_policy, appkit::activation_policy::accessory);

    const auto items = standin::status_items();
    ASSERT_EQ(items.size(), 1u);
    // -1 is AppKit's variable length: the item grows with its title, which changes with the text
    // it is given.
    EXPECT_EQ(items[0].length, -1.0);
    EXPECT_EQ(items[0].title, "Kz");
    EXPECT_EQ(items[0].tool_tip, "KUZO Cleaner · Deep macOS Cleanup");
    EXPECT_EQ(items[0].image, nullptr);
    EXPECT_EQ(items[0].target, app_->controller.raw());
    EXPECT_EQ(items[0].action, "trayClicked:");
    // The mask has one bit per event type: left mouse down is type 1 and right mouse down type 3,
    // so 2 + 8 = 10. Mouse-up events do not send the action.
    EXPECT_EQ(items[0].send_action_mask, 10u);

    // Seven items and two separators; "Стоп" exists but is not in the menu.
    const auto menu = standin::menu_info(controller().status().menu().raw());
    EXPECT_EQ(menu.title, "Kuzo-Cleaner");
    EXPECT_EQ(menu_titles(), idle_menu);
    const std::vector<std::string> actions{
        "startPause:", "", "openStatistics:", "openSettings:", "toggleLoginItem:", "", "about:", "quit:"};
    for (std::size_t i = 0; i < menu.items.size(); ++i) {
        const auto& item = menu.items[i];
        if (item.separator) continue;
        EXPECT_EQ(item.action, actions[i]) << item.title;
        EXPECT_EQ(item.target, app_->controller.raw()) << item.title;
        EXPECT_EQ(item.key_equivalent, "") << item.title;
        EXPECT_EQ(item.tag, 0) << item.title;
    }
    ASSERT_TRUE(controller().status().stop_item());
    const auto stop = standin::menu_info(controller().status().menu().raw()).items;
    // Compared by object and not by title, so the item would be found in the menu even under
    // another name.
    EXPECT_EQ(
        std::ranges::count_if(stop, [&](const auto& i) { return i.item == controller().status().stop_item().raw(); }),
        0);

    const auto timers = standin::timers();
    // The order is that of scheduling. Both timers repeat and carry no user info, so their
    // handlers depend on the controller's own state.
    ASSERT_EQ(timers.size(), 2u);
    EXPECT_EQ(timers[0].selector, "animationTick:");
    EXPECT_DOUBLE_EQ(timers[0].interval, 0.32);
    EXPECT_EQ(timers[1].selector, "launchTick:");
    EXPECT_DOUBLE_EQ(timers[1].interval, 0.055);
    for (const auto& timer : timers) {
        EXPECT_TRUE(timer.repeats);
        EXPECT_EQ(timer.target, app_->controller.raw());
        EXPECT_EQ(timer.user_info, nullptr);
    }
    EXPECT_EQ(controller().run().state(), EngineRun::State::idle);
    EXPECT_NE(controller().run().state(), EngineRun::State::paused);
    EXPECT_EQ(controller().run().last_result_id(), 0);
}

TEST_F(StartUp, LeftClickPopsTheMenuUnderTheButton) {
    start_app();
    ASSERT_TRUE(standin::click_status_button(left_mouse_down));
    const auto popup = standin::popped_up_menu();
    ASSERT_TRUE(popup.has_value());
    EXPECT_EQ(popup->menu.menu, controller().status().menu().raw());
    EXPECT_EQ(popup->positioning_item, nullptr);
    // The origin is in the status button's own coordinates, because that button is passed as the
    // view. With no positioning item the menu is placed by this point alone.
    EXPECT_EQ(popup->location, (appkit::NSPoint{0, 0}));
    EXPECT_EQ(popup->view, standin::status_items()[0].button);
}

// The statistics window comes in a later change: until then a right click
// must neither show the menu nor fail.
TEST_F(StartUp, RightClickDoesNotShowTheMenu) {
    start_app();
    ASSERT_TRUE(standin::click_status_button(right_mouse_down));
    EXPECT_FALSE(standin::popped_up_menu().has_value());
    EXPECT_EQ(standin::popup_count(), 0);
    EXPECT_EQ(status_title(), "Kz");
}

TEST_F(StartUp, TrayClickBranchesOnTheCurrentEventType) {
    struct Case {
        std::optional<appkit::NSUInteger> event;
        bool pops_up;
    };
    const Case cases[] = {{std::nullopt, false},     {left_mouse_down, true}, {left_mouse_up, true},
                          {right_mouse_down, false}, {right_mouse_up, false}, {10, false}};
    start_app();
    int expected_popups = 0;
    for (const auto& c : cases) {
        // The handler takes the event type from the application's current event, not from its
        // sender, which is null here. With no current event it shows nothing.
        standin::set_current_event(c.event);
        appkit::send<void, id>(app_->controller.raw(), "trayClicked:", nullptr);
        if (c.pops_up) ++expected_popups;
        // popup_count is a running total, so the expected number is carried along and ends at 2,
        // one for each of the left mouse types.
        EXPECT_EQ(standin::popup_count(), expected_popups) << (c.event ? static_cast<long>(*c.event) : -1L);
    }
    standin::set_current_event(std::nullopt);
}

TEST_F(StartUp, WithoutAButtonTheAppStillStarts) {
    // Set before the app starts, because the status item is created during start-up.
    standin::set_status_items_without_button(true);
    start_app();
    EXPECT_FALSE(controller().status().button());
    EXPECT_EQ(menu_titles(), idle_menu);
    controller().status().set_text("Kz !");  // no button: nothing to set, nothing to fail
    animation_tick();
    EXPECT_EQ(standin::popup_count(), 0);
}

TEST_F(StartUp, LaunchWindowPlaysTwentyFourFramesThenCloses) {
    start_app();
    const auto on_screen = standin::windows_on_screen();
    ASSERT_EQ(on_screen.size(), 1u);
    const id window = on_screen[0];
    auto info = standin::window_info(window);
    EXPECT_EQ(info.frame.size, (appkit::NSSize{680, 680}));
    // A style mask of 0 is a borderless window and a backing of 2 a buffered one. Together with
    // the clear background and no shadow, this leaves just the image visible.
    EXPECT_EQ(info.style_mask, 0u);
    EXPECT_EQ(info.backing, 2u);
    EXPECT_FALSE(info.defer);
    EXPECT_FALSE(info.released_when_closed);
    EXPECT_FALSE(info.opaque);
    EXPECT_EQ(info.background, (appkit::Rgba{0, 0, 0, 0}));
    EXPECT_FALSE(info.has_shadow);
    EXPECT_EQ(info.alpha, 1.0);
    EXPECT_EQ(info.center_calls, 1);
    EXPECT_EQ(info.order_front_regardless_calls, 1);
    EXPECT_EQ(controller().launch().window().raw(), window);

    const auto image_path = [&] {
        const auto now = standin::window_info(window);
        const auto views = standin::find_views(now.content, standin::ViewKind::image_view);
        return views.size() == 1 ? fs::path(views[0]->image_path).filename().string() : std::string("<none>");
    };
    ASSERT_EQ(standin::find_views(info.content, standin::ViewKind::image_view).size(), 1u);
    EXPECT_EQ(standin::find_views(info.content, standin::ViewKind::image_view)[0]->frame,
              appkit::make_rect(0, 0, 680, 680));
    EXPECT_EQ(image_path(), "frame-00.png");

    // The first tick shows frame 00 again, then one frame per tick.
    for (unsigned tick = 0; tick < 24; ++tick) {
        launch_tick();
        EXPECT_EQ(image_path(), ui::launch_frame_name(tick)) << "tick " << tick;
        // The counter is one ahead of the image: tick 0 shows frame-00 and leaves 1, tick 23 shows
        // frame-23 and leaves 24. The window is still up at that point and goes with the next
        // tick.
        EXPECT_EQ(controller().launch().frame(), tick + 1);
    }
    EXPECT_EQ(standin::windows_on_screen().size(), 1u);

    const auto windows_before = standin::live_count("NSWindow");  // the status bar's own window too
    launch_tick();                                                // the 25th
    EXPECT_TRUE(standin::windows_on_screen().empty());
    EXPECT_FALSE(controller().launch().window());
    EXPECT_FALSE(controller().launch().image_view());
    // Autoreleased references keep the window alive until the pool is drained, so counting live
    // windows before this would still include it.
    standin::drain_autorelease_pool();
    EXPECT_EQ(standin::live_count("NSWindow"), windows_before - 1) << "the slot's reference was the last one";
    EXPECT_TRUE(standin::all_windows().empty());

    const int loads = standin::image_loads();
    for (int i = 0; i < 5; ++i) launch_tick();
    EXPECT_EQ(standin::image_loads(), loads) << "ticks after the window is gone load nothing";
    // A late tick changes nothing: the counter stays at 24, the value that LaunchWatcher waits
    // for.
    EXPECT_EQ(controller().launch().frame(), 24u);
    EXPECT_EQ(status_title(), "Kz");
}

// An executable outside a bundle: no Resources two levels up, or gaps in it.
TEST_F(StartUp, MissingFramesLeaveNoWindowOrKeepThePreviousFrame) {
    kuzo::test::TempDir dir;
    const auto macos = dir.path() / "App/Contents/MacOS";
    kuzo::test::make_dirs(macos);
    // Images are looked for in Contents/Resources next to the MacOS folder holding this
    // executable, and that folder does not exist yet.
    set_executable(macos / "kuzo-cleaner-tray");
    start_app();
    EXPECT_TRUE(standin::windows_on_screen().empty());
    EXPECT_FALSE(controller().launch().window());
    // 26 ticks are one more than a full animation needs, which shows that the counter stops at 24
    // without a window too.
    for (int i = 0; i < 26; ++i) launch_tick();
    EXPECT_EQ(controller().launch().frame(), 24u) << "the ticks count on without images";
    ASSERT_TRUE(standin::click_status_button(left_mouse_down));
    EXPECT_TRUE(standin::popped_up_menu().has_value()) << "everything else works";
    app_.reset();
    standin::reset();

    // Frames 00 and 01 only: frame 01 stays on screen while 02 is missing.
    const auto resources = dir.path() / "App/Contents/Resources";
    kuzo::test::make_dirs(resources);
    const fs::path bundled = fs::path(KUZO_BUNDLE_DIR) / "Contents/Resources";
    for (const char* name : {"frame-00.png", "frame-01.png"}) fs::copy_file(bundled / name, resources / name);
    start_app();
    ASSERT_EQ(standin::windows_on_screen().size(), 1u);
    const id window = standin::windows_on_screen()[0];
    const auto shown = [&] {
        const auto now = standin::window_info(window);
        return fs::path(standin::find_views(now.content, standin::ViewKind::image_view).at(0)->image_path)
            .filename()
            .string();
    };
    launch_tick();
    launch_tick();
    EXPECT_EQ(shown(), "frame-01.png");
    // The third tick asks for frame-02, which is missing. The image stays as it was, yet the
    // counter moves on to 3, so a gap does not hold up the animation.
    launch_tick();
    EXPECT_EQ(shown(), "frame-01.png");
    EXPECT_EQ(controller().launch().frame(), 3u);
}

TEST_F(StartUp, ResourceImagesAreReadEachTimeWithTheirTemplateFlag) {
    // Image loading needs the platform but no controller, so the app itself is not started and no
    // launch frames disturb the load count.
    appkit::start_platform();
    for (const bool flag : {false, true}) {
        const int before = standin::image_loads();
        const auto image = load_resource_image(location_, "Kuzo-About.png", flag);
        ASSERT_TRUE(image);
        // One load per call, even for a file read a moment ago: nothing is cached between the two
        // rounds.
        EXPECT_EQ(standin::image_loads(), before + 1);
        const auto info = standin::image_info(image.raw());
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(fs::path(info->path), fs::path(KUZO_BUNDLE_DIR) / "Contents/Resources/Kuzo-About.png");
        EXPECT_EQ(info->is_template, flag);
    }
    // The frames run from 00 to 23, so this name has no file and the result is empty.
    EXPECT_FALSE(load_resource_image(location_, "frame-24.png", false));
    set_executable(std::nullopt);
    EXPECT_FALSE(load_resource_image(location_, "Kuzo-About.png", false)) << "executable path unknown";
}

TEST_F(StartUp, DeallocReleasesTheFieldsAndEndsARunningChild) {
    start_app();
    auto second = Controller::create(location_);
    ASSERT_TRUE(second.has_value());
    // The C++ fields live inside the Objective-C object. This reference is valid only until the
    // object is deallocated below, which is why the pid is copied out first.
    Controller& fields = Controller::of(second->raw());
    const auto button = appkit::Button::make(appkit::make_rect(0, 0, 40, 22));
    const auto buttons_before = standin::retain_count(button.raw());
    fields.status().attach_button(*button, second->raw());
    EXPECT_EQ(standin::retain_count(button.raw()), buttons_before + 1);
    // exec replaces the shell with sleep, so the pid the run holds is that of the sleep itself.
    // Ten minutes is far longer than the test, so the process can only be gone because it was
    // ended.
    kuzo::test::write_text(tools() / "long", "#!/bin/sh\nexec /bin/sleep 600\n");
    fs::permissions(tools() / "long", fs::perms::owner_all);
    ASSERT_TRUE(fields.run().start((tools() / "long").string(), {}).has_value());
    const pid_t pid = fields.run().pid();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(fields.run().state(), EngineRun::State::running);

    // This drops the last reference and so runs dealloc, which has to destroy the C++ fields: the
    // button loses the one reference they held and the child process is ended.
    second->reset();
    EXPECT_TRUE(process_gone(pid));
    EXPECT_EQ(standin::retain_count(button.raw()), buttons_before);
    // The app's own controller must be the one left.
    EXPECT_EQ(standin::live_count(controller_class_name), 1u);
}

// Quits the app once the launch animation has played out. The run loop skips
// the firings a late timer missed, so under load the 25 launch ticks can take
// any time: a quit at a fixed moment would cut the animation short.
struct LaunchWatcher {
    // Static because the method is a plain function that the timer calls with no state of its own.
    // It is not retained, so it must be set before the timer can fire and stay valid while the
    // loop runs.
    static inline id controller = nullptr;
    static inline int checks = 0;

    static void check(id, SEL, id) {
        ui::LaunchWindow& launch = Controller::of(controller).launch();
        // Both conditions are needed: the counter reaches 24 one tick before the window closes,
        // and the window is also absent before the animation has begun.
        const bool launched = launch.frame() == 24 && !launch.window();
        // The cap only ends a broken animation; the test then fails on its checks.
        if (launched || ++checks > 600) appkit::send<void, id>(controller, "quit:", nullptr);
    }

    static Class cls() {
        constexpr const char* name = "kuzo_test::LaunchWatcher";
        // The class stays registered for the life of the process, and the runtime refuses a second
        // one of the same name, so a repeated run of the test has to reuse it.
        if (Class found = appkit::cls(name)) return found;
        auto built = appkit::ClassBuilder(name, appkit::cls("NSObject")).method<void, id>("check:", &check).finish();
        return built ? *built : nullptr;
    }
};

// The real event loop (in real time on the stand-in): the launch animation
// plays out, and "quit:" makes run return.
TEST_F(StartUp, EventLoopRunsTheTimersUntilQuit) {
    start_app();
    Class watcher_class = LaunchWatcher::cls();
    ASSERT_NE(watcher_class, nullptr);
    LaunchWatcher::controller = app_->controller.raw();
    LaunchWatcher::checks = 0;
    const id watcher = appkit::send<id>(appkit::send<id>(watcher_class, "alloc"), "init");
    appkit::Timer::schedule(0.1, watcher, appkit::sel("check:"), nullptr, true);
    // Blocks until the watcher sends "quit:", so everything it depends on, its statics and its
    // timer, has to be in place before this call.
    appkit::Application::shared().run();
    // Balances the alloc above, which made the test an owner of the watcher.
    appkit::send<void>(watcher, "release");
    EXPECT_EQ(standin::application().terminate_calls, 1);
    EXPECT_EQ(controller().launch().frame(), 24u);
    EXPECT_FALSE(controller().launch().window());
    EXPECT_TRUE(standin::windows_on_screen().empty());
    EXPECT_EQ(status_title(), "Kz");
}

TEST(StartUpThread, AbortsOffTheMainThread) {
    // The body starts a thread, and forking a process that may already have threads is unreliable.
    // This style runs the test binary anew for the death test instead.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::thread off_main([] { run_application(); });
            off_main.join();
        },
        "Kuzo-Cleaner must run on main thread");
}

}  // namespace
}  // namespace kuzo::tray::test
