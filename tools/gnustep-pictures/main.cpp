// Pictures of the app's windows as GNUstep draws them (title bars included), from a
// made-up home with a few weeks of history. Needs an X server:
//
//     xvfb-run -a kuzo-gnustep-pictures OUT [-GSX11HandlesWindowDecorations NO]
//
// Writes OUT/launch.png, status.png, menu.png, menu-failed.png, popup.png, popup-warnings.png,
// popup-held.png,
// statistics.png, about.png and settings.png. Each window is opened through the controller, as the
// stand-in's pictures are, then shown, drawn and read back through public AppKit API.

#include <fmt/core.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "appkit/menu_panel.hpp"
#include "appkit/objects.hpp"
#include "history/latest_result.hpp"
#include "tools/ui-preview/demo_home.hpp"
#include "tools/ui-preview/failed_run.hpp"
#include "tools/ui-preview/home_override.hpp"
#include "tools/ui-preview/temp_folder.hpp"
#include "tray/app.hpp"
#include "tray/app_paths.hpp"
#include "tray/controller.hpp"

namespace {

namespace fs = std::filesystem;
namespace api = kuzo::appkit::api;
using kuzo::appkit::send;
using kuzo::preview::TempFolder;

void spin(double seconds) {
    const kuzo::appkit::AutoreleasePool pool;
    send(send(api::run_loop_current), api::run_loop_run_until, send(api::date_since_now, seconds));
}

// The window with its frame (GNUstep's title bar) as a PNG file.
bool write_png(id window, const fs::path& file) {
    const kuzo::appkit::AutoreleasePool pool;
    send(window, api::window_display);
    send(window, api::window_flush);
    spin(0.2);
    const id content = send(window, api::window_content_view);
    const id frame_view = send(content, api::view_superview);
    const id view = frame_view != nullptr ? frame_view : content;
    const kuzo::appkit::NSRect bounds = send(view, api::view_bounds);
    const id bitmap = send(view, api::view_bitmap_for_caching, bounds);
    send(view, api::view_cache_display, bounds, bitmap);
    const id png =
        send(bitmap, api::bitmap_representation, kuzo::appkit::bitmap_file_type::png, send(api::dictionary_empty));
    const auto path = kuzo::appkit::String::make(file.string());
    const bool written = send(png, api::data_write_to_file, path.raw(), kuzo::appkit::yes) != kuzo::appkit::no;
    if (written) std::printf("%s\n", file.c_str());
    return written;
}

bool picture(const kuzo::appkit::Retained<kuzo::appkit::Window>& window, const fs::path& out, const char* name) {
    if (!window) {
        fmt::print(stderr, "kuzo-gnustep-pictures: {}: the app opened no window\n", name);
        return false;
    }
    const bool written = write_png(window.raw(), out / (std::string(name) + ".png"));
    if (!written) fmt::print(stderr, "kuzo-gnustep-pictures: {}: cannot write the picture\n", name);
    // One window at a time on the screen.
    window->order_out(nullptr);
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') {
        std::fputs("usage: kuzo-gnustep-pictures OUT\n", stderr);
        return 2;
    }
    const fs::path out = argv[1];
    std::error_code ec;
    fs::create_directories(out, ec);

    const TempFolder temp("kuzo-gnustep-pictures");
    const fs::path home = temp.path() / "home";
    const fs::path warnings_home = temp.path() / "home-warnings";
    const fs::path held_home = temp.path() / "home-held";
    const auto now = static_cast<std::int64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    fs::create_directories(home, ec);
    fs::create_directories(warnings_home, ec);
    fs::create_directories(held_home, ec);
    for (const auto& [folder, ending] : {std::pair{home, kuzo::preview::DemoEnding::normal},
                                         std::pair{warnings_home, kuzo::preview::DemoEnding::with_errors},
                                         std::pair{held_home, kuzo::preview::DemoEnding::held}}) {
        if (auto made = kuzo::preview::make_demo_home(folder, now, ending); !made) {
            fmt::print(stderr, "kuzo-gnustep-pictures: {}\n", made.error().report());
            return 1;
        }
    }
    const auto warnings = kuzo::history::load_cleanup_result(
        warnings_home / "Library/Application Support/Kuzo-Cleaner" / "latest-result.json");
    const auto held = kuzo::history::load_cleanup_result(held_home / "Library/Application Support/Kuzo-Cleaner" /
                                                         "latest-result.json");

    // A bundle of the app's resources, as the built one has them.
    const fs::path contents = temp.path() / "KUZO Cleaner.app" / "Contents";
    fs::create_directories(contents / "MacOS", ec);
    fs::create_directory_symlink(fs::path(KUZO_SOURCE_DIR) / "resources", contents / "Resources", ec);
    const kuzo::tray::GivenLocation location(contents / "MacOS" / "kuzo-cleaner-tray");

    const kuzo::preview::HomeOverride home_override(home);
    const kuzo::appkit::AutoreleasePool pool;
    auto app = kuzo::tray::start_up({.app = &location});
    if (!app) {
        fmt::print(stderr, "kuzo-gnustep-pictures: {}\n", app.error().report());
        return 1;
    }
    kuzo::tray::Controller& controller = kuzo::tray::Controller::of(app->controller.raw());
    bool ok = true;

    // A few frames into the launch animation (a loaded machine may skip some).
    spin(kuzo::tray::launch_interval * 6);
    ok = picture(controller.launch().window(), out, "launch") && ok;
    if (app->status_window) ok = write_png(app->status_window.raw(), out / "status.png") && ok;
    // The menu as a click on the status window opens it.
    controller.status().pop_up();
    if (const kuzo::appkit::Window menu = kuzo::appkit::menu_panel_window()) {
        ok = write_png(menu.get(), out / "menu.png") && ok;
        kuzo::appkit::close_menu_panel();
    }
    // And after a run that failed (a stand-in engine's: nothing is deleted).
    if (const auto engine = kuzo::preview::write_failing_engine(temp.path());
        engine && controller.run().start(engine->string(), {})) {
        for (int waited = 0; controller.run().pid() > 0 && waited < 300; ++waited) spin(0.02);
        controller.status().pop_up();
        if (const kuzo::appkit::Window menu = kuzo::appkit::menu_panel_window()) {
            ok = !controller.run().failure().empty() && write_png(menu.get(), out / "menu-failed.png") && ok;
            kuzo::appkit::close_menu_panel();
        }
    } else {
        ok = false;
    }

    const auto latest = kuzo::history::read_latest_result();
    if (latest) {
        controller.open_result_popup(*latest);
        ok = picture(controller.result_popup().window(), out, "popup") && ok;
    }
    if (warnings) {
        controller.open_result_popup(*warnings);
        ok = picture(controller.result_popup().window(), out, "popup-warnings") && ok;
    }
    if (held) {
        controller.open_result_popup(*held);
        ok = picture(controller.result_popup().window(), out, "popup-held") && ok;
    }
    ok = ok && latest && warnings && held;
    controller.open_statistics();
    ok = picture(controller.statistics().window(), out, "statistics") && ok;
    controller.about();
    ok = picture(controller.about_window().window(), out, "about") && ok;
    controller.open_settings();
    ok = picture(controller.settings().window(), out, "settings") && ok;
    controller.close_all_windows();
    return ok ? 0 : 1;
}
