#pragma once

// Pictures of the menu-bar app's windows, built by the app's own code on the
// stand-in classes and drawn by the stand-in's renderer (Linux only).

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "appkit/standin/testing.hpp"
#include "common/error.hpp"

namespace kuzo::preview {

namespace fs = std::filesystem;

// What can be drawn, in the order a full set is drawn.
inline constexpr std::array<std::string_view, 6> window_names = {"launch",     "menu",  "popup",
                                                                 "statistics", "about", "settings"};
bool is_window_name(std::string_view name);

// The launch frame the picture shows (the animation's fullest).
inline constexpr unsigned launch_picture_frame = 16;

struct PreviewSetup {
    fs::path home;    // HOME while the windows are built
    fs::path out;     // where NAME.png and NAME.txt go
    fs::path bundle;  // the built "KUZO Cleaner.app", for its images
    double scale = 2.0;
    bool as_shown = false;    // scroll areas as they open, not grown to their whole documents
    bool layers = true;       // off: as a platform without layers draws them (GNUstep)
    bool failed_run = false;  // the menu after a run that failed (a stand-in engine's)
};

struct Picture {
    std::string name;  // the window's name, or the file stem when drawn under another
    fs::path png;
    fs::path text;
    appkit::standin::RenderStats stats;
};

// Starts the app afresh on the stand-in for the window, opens it the way its
// action does, and writes OUT/<file_stem>.png and .txt. Fails, with the
// reason, when the app opened no window (its own message is already on
// standard error).
Result<Picture> draw_window(const PreviewSetup& setup, std::string_view name, std::string_view file_stem);
inline Result<Picture> draw_window(const PreviewSetup& setup, std::string_view name) {
    return draw_window(setup, name, name);
}

// The built bundle this program was configured with.
fs::path default_bundle();

}  // namespace kuzo::preview
