#pragma once

// The one object that receives every menu, button and timer action. Its class
// is built at run time, derived from NSObject; the C++ side lives in an object
// that the instance owns through its one instance variable, and hands each
// action to the part it belongs to: the status menu, the engine run, a window.

#include <string_view>

#include "appkit/objects.hpp"
#include "common/error.hpp"
#include "common/version.hpp"
#include "history/latest_result.hpp"
#include "tray/actions.hpp"
#include "tray/disk_check.hpp"
#include "tray/engine_run.hpp"
#include "tray/held_command.hpp"
#include "tray/status_menu.hpp"
#include "tray/ui/about_window.hpp"
#include "tray/ui/launch_window.hpp"
#include "tray/ui/result_popup.hpp"
#include "tray/ui/settings_window.hpp"
#include "tray/ui/statistics_window.hpp"

namespace kuzo::tray {

// Module path, class name and application version run together.
inline constexpr const char* controller_class_name = "kuzo_cleaner_tray::Controller" KUZO_VERSION;

// Seconds between the engine polls that also animate the title, and between launch frames.
inline constexpr double animation_interval = 0.32;
inline constexpr double launch_interval = 0.055;

class Controller {
public:
    // The registered class, built on first use.
    static Result<Class> runtime_class();
    // alloc + NSObject's init, with every part in its initial state; the engine and the images
    // are found beside the executable `app` says, which must outlive the controller.
    static Result<appkit::Retained<appkit::Object>> create(const AppLocation& app);
    // The C++ side of a controller instance (never nil).
    static Controller& of(id object);

    // The runtime object (not retained: it owns this).
    id object() const { return object_; }

    StatusMenu& status() { return status_; }
    EngineRun& run() { return run_; }
    DiskCheck& check() { return check_; }
    HeldCommand& held() { return held_; }
    ui::LaunchWindow& launch() { return launch_; }
    ui::ResultPopup& result_popup() { return result_popup_; }
    ui::StatisticsWindow& statistics() { return statistics_; }
    ui::SettingsWindow& settings() { return settings_; }
    ui::AboutWindow& about_window() { return about_; }

    // The actions, one per binding.
    void start_pause();
    void stop();
    void reset_status_icon(id timer) { run_.reset_fired(timer); }
    void animation_tick();
    void launch_tick() { launch_.tick(); }
    void close_result_popup();
    void tray_clicked();
    void open_statistics() { statistics_.open(); }
    void open_settings() { settings_.open(); }
    void toggle_setting(id sender) { settings_.toggle(sender); }
    void age_changed(id sender) { settings_.age_changed(sender); }
    void reset_defaults() { settings_.reset_defaults(); }
    void close_settings() { settings_.close(); }
    void close_about() { about_.close(); }
    void about() { about_.open(); }
    void toggle_login_item();
    // "Вернуть последнюю очистку", and the popup's "Вернуть" and "Удалить сейчас".
    void undo_latest();
    void undo_shown_run();
    void purge_shown_run();
    void quit();
    // As the status menu's delegate.
    void menu_will_open();
    void menu_did_close() { menu_open_ = false; }

    // Reads the latest result again: the menu offers to put its run back while it holds
    // items. With `popup`, an open popup shows the figures as they are now.
    void show_latest(bool popup);

    // Shows a finished run's result under the status button.
    void open_result_popup(const history::RunRecord& result);
    // Closes every window, each the way its own close action does. Done before
    // terminate:, which exits inside exit() with the controller still alive.
    void close_all_windows();

private:
    Controller(id object, const AppLocation& app);
    void show_check();
    // The lines under the run's items: what the run under way has removed (read anew when
    // `read`), or why the last run failed; and whether the settings can be read.
    void show_run_line(bool read);
    void show_settings_line();
    // Whether the engine is doing something a command on held items must not run beside.
    bool busy() const;
    // What can be chosen now: the start item, and what acts on held items.
    void show_busy();
    // Runs `undo RUN` / `purge RUN`, unless busy.
    void start_held(HeldCommand::Action action, std::optional<std::int64_t> run_id);
    void conclude_held();
    // What the "После очистки" settings ask for once a run has ended.
    void after_run(const history::RunRecord* result);
    friend struct ControllerClass;

    id object_;
    const AppLocation* app_;
    StatusMenu status_;
    ui::LaunchWindow launch_;
    ui::ResultPopup result_popup_;
    ui::StatisticsWindow statistics_;
    ui::SettingsWindow settings_;
    ui::AboutWindow about_;
    // The run the latest result names while it holds items.
    std::optional<std::int64_t> latest_held_run_;
    bool menu_open_ = false;
    // Last, so they go first: a running child is killed and reaped while the windows still exist.
    DiskCheck check_;
    HeldCommand held_;
    EngineRun run_;
};

}  // namespace kuzo::tray
