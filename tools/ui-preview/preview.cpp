#include "tools/ui-preview/preview.hpp"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <fstream>
#include <optional>
#include <string>

#include "appkit/objects.hpp"
#include "appkit/runtime.hpp"
#include "history/history_db.hpp"
#include "history/latest_result.hpp"
#include "tools/ui-preview/failed_run.hpp"
#include "tools/ui-preview/home_override.hpp"
#include "common/data_folder.hpp"
#include "tray/app.hpp"
#include "tray/app_paths.hpp"
#include "tray/controller.hpp"

namespace kuzo::preview {

namespace standin = appkit::standin;

namespace {

// The app as start-up leaves it, in a fresh stand-in world; torn down after.
class RunningApp {
public:
    explicit RunningApp(const fs::path& bundle, bool layers)
        : location_(bundle / "Contents" / "MacOS" / "kuzo-cleaner-tray") {
        appkit::start_platform();
        standin::reset();
        standin::set_layers_available(layers);
    }
    ~RunningApp() {
        app_.reset();
        standin::reset();
    }
    RunningApp(const RunningApp&) = delete;
    RunningApp& operator=(const RunningApp&) = delete;

    // The app is handed a pointer to location_, so the location must stay in place as long as the
    // app: it is declared before app_, hence destroyed after it, and the class can't be copied.
    Result<void> start() {
        auto started = tray::start_up({.app = &location_});
        if (!started) return fail(std::move(started.error()));
        app_ = std::move(*started);
        return {};
    }
    // Valid only once start() has succeeded, since app_ is dereferenced without a test.
    tray::Controller& controller() { return tray::Controller::of(app_->controller.raw()); }

private:
    tray::GivenLocation location_;
    std::optional<tray::TrayApp> app_;
};

Result<void> write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closed before the test, so that an error in the final flush is reported too.
    out.close();
    if (!out) return fail("cannot write " + path.string());
    return {};
}

// The result the popup is opened with, read as the app reads it; when the app
// would find nothing, the reader's own reason (a FIFO or device is refused, not read).
Result<history::RunRecord> latest_result() {
    if (auto result = history::read_latest_result()) return *result;
    const auto path = history::latest_result_path();
    if (!path) return fail("cannot determine HOME");
    auto loaded = history::load_cleanup_result(*path);
    if (!loaded) return fail(std::move(loaded.error()).context("no latest result at " + path->string()));
    return *loaded;
}

// Makes a home without a history an error instead of a statistics picture with nothing behind it.
// A path that can't be examined counts as missing, because exists() then returns false.
Result<void> require_history() {
    auto folder = data_dir();
    if (!folder) return fail(std::move(folder.error()));
    const fs::path file = *folder / history_file_name;
    std::error_code ec;
    if (!fs::exists(file, ec)) return fail("no history at " + file.string());
    return {};
}

// Turns a window field that is still empty after the open call into an error that names the
// window.
Result<appkit::Object> opened(const appkit::Retained<appkit::Window>& field, std::string_view name) {
    if (!field) return fail(std::string(name) + ": the app opened no window");
    return appkit::Object(field.raw());
}

}  // namespace

bool is_window_name(std::string_view name) {
    for (const auto known : window_names) {
        if (known == name) return true;
    }
    return false;
}

// Fixed when the program is built; --bundle replaces it at run time.
fs::path default_bundle() { return KUZO_PREVIEW_BUNDLE_DIR; }

// The order of the locals matters: HOME is set before the app starts and looks for its data, and
// on the way out the pool drains first, then the app is torn down, and HOME is restored last.
Result<Picture> draw_window(const PreviewSetup& setup, std::string_view name, std::string_view file_stem) {
    if (!is_window_name(name)) return fail("unknown window \"" + std::string(name) + "\"");
    const HomeOverride home(setup.home);
    RunningApp app(setup.bundle, setup.layers);
    if (auto started = app.start(); !started) return fail(std::move(started.error()));
    tray::Controller& controller = app.controller();
    const appkit::AutoreleasePool pool;

    Picture picture;
    picture.name = std::string(file_stem);
    picture.png = setup.out / (std::string(file_stem) + ".png");
    picture.text = setup.out / (std::string(file_stem) + ".txt");
    standin::RenderOptions options{.scale = setup.scale, .whole_documents = false};
    // Starts as a failure, so a path that rendered nothing could not pass for a picture.
    Result<standin::RenderStats> drawn = fail("nothing drawn");
    std::string text;

    if (name == "menu") {
        // The check the app makes at start-up, by the bundle's engine on the demo home.
        controller.check().start();
        // Up to 3000 waits of 10 ms, so about 30 seconds at least. Running out of them is no error
        // in itself: the test for an answer below decides.
        for (int waited = 0; controller.check().running() && waited < 3000; ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            controller.animation_tick();
        }
        if (controller.check().line().answer == std::nullopt) return fail("menu: the check gave no answer");
        if (setup.failed_run) {
            // The script lies in the home being drawn only while it runs, and is removed once the
            // wait is over.
            const auto engine = write_failing_engine(setup.home);
            if (!engine) return fail(std::move(engine.error()));
            if (auto started = controller.run().start(engine->string(), {}); !started)
                return fail(std::move(started.error()).context("menu: the failing run"));
            for (int waited = 0; controller.run().pid() > 0 && waited < 3000; ++waited) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                controller.animation_tick();
            }
            std::error_code ec;
            fs::remove(*engine, ec);
            // An empty failure means the run has not ended in an error, and the picture would show
            // the wrong menu.
            if (controller.run().failure().empty()) return fail("menu: the failing run did not fail");
        }
        // A left click on the status item, as the user opens the menu.
        standin::click_status_button(appkit::event_type::left_mouse_down);
        const auto menu = standin::popped_up_menu();
        if (!menu) return fail("menu: the app popped up no menu");
        drawn = standin::render_menu_png(menu->menu.menu, picture.png, options);
        text = standin::menu_tree_text(menu->menu.menu);
    } else {
        appkit::Object window;
        if (name == "launch") {
            // The launch timer's own ticks bring the animation to the frame.
            standin::advance(tray::launch_interval * (launch_picture_frame + 1) + tray::launch_interval / 2);
            // Were launch_picture_frame 5, the time would move on by 6.5 intervals: six ticks fall
            // due, the spare half keeps rounding from losing the sixth, and frame() must read 6.
            if (controller.launch().frame() != launch_picture_frame + 1)
                return fail("launch: the animation did not run");
            auto found = opened(controller.launch().window(), name);
            if (!found) return fail(std::move(found.error()));
            window = *found;
        } else if (name == "popup") {
            auto result = latest_result();
            if (!result) return fail(std::move(result.error()));
            controller.open_result_popup(*result);
            auto found = opened(controller.result_popup().window(), name);
            if (!found) return fail(std::move(found.error()));
            window = *found;
        } else if (name == "statistics") {
            // Tested before the window is opened, so that a mistyped --home is reported and not
            // drawn.
            if (auto exists = require_history(); !exists) return fail(std::move(exists.error()));
            controller.open_statistics();
            auto found = opened(controller.statistics().window(), name);
            if (!found) return fail(std::move(found.error()));
            window = *found;
        } else if (name == "about") {
            controller.about();
            auto found = opened(controller.about_window().window(), name);
            if (!found) return fail(std::move(found.error()));
            window = *found;
        } else if (name == "settings") {
            controller.open_settings();
            auto found = opened(controller.settings().window(), name);
            if (!found) return fail(std::move(found.error()));
            window = *found;
            // Settings is the one window drawn with its scroll areas at full length; --as-shown
            // turns that off.
            options.whole_documents = !setup.as_shown;
        }
        drawn = standin::render_window_png(window.get(), picture.png, options);
        text = standin::window_tree_text(window.get());
    }
    // The context is the window's name, not the file stem, so a failure while rendering
    // menu-failed is reported under menu.
    if (!drawn) return fail(drawn.error().context(std::string(name)));
    picture.stats = std::move(*drawn);
    // The PNG has been rendered by now, so a failure here leaves it without its text file.
    if (auto written = write_text(picture.text, text); !written) return fail(std::move(written.error()));
    return picture;
}

}  // namespace kuzo::preview
