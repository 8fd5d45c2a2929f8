#pragma once

// Start-up of the menu-bar application.

#include "appkit/objects.hpp"
#include "common/error.hpp"
#include "tray/app_paths.hpp"

namespace kuzo::tray {

inline constexpr const char* main_thread_message = "Kuzo-Cleaner must run on main thread";

// What start-up made and the process keeps until it exits.
struct TrayApp {
    appkit::Retained<appkit::Object> controller;
    // Keeps the item (and its button) in the status bar.
    appkit::Retained<appkit::StatusItem> status_item;
    // Stands in for the item where there is no status bar.
    appkit::Retained<appkit::Window> status_window;
};

struct StartOptions {
    // The status window even where there is a status bar: tests reach the menu through it.
    bool status_window = false;
    // Where the app runs from (it must outlive the app): tests and the picture tools say another.
    const AppLocation* app = &running_executable();
};

// Everything before the event loop: accessory application, the controller,
// the launch window, the status item (or window), the menu and the two repeating timers.
Result<TrayApp> start_up(StartOptions options = {});

// The whole application: main-thread check (aborts off the main thread),
// start_up, then the event loop until termination. Returns the exit status.
int run_application();

}  // namespace kuzo::tray
