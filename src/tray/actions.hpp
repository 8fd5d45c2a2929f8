#pragma once

// The messages the controller answers. Menus, buttons and timers name an
// action here, and the controller's class is built from the one table that
// gives each its selector, so a misspelt action does not compile.

namespace kuzo::tray {

enum class Action {
    start_pause,
    stop,
    reset_status_icon,
    animation_tick,
    launch_tick,
    close_result_popup,
    tray_clicked,
    open_statistics,
    open_settings,
    toggle_setting,
    age_changed,
    reset_defaults,
    close_settings,
    close_about,
    about,
    toggle_login_item,
    undo_latest,
    undo_shown_run,
    purge_shown_run,
    quit,
};

// The action's selector name, e.g. "startPause:".
const char* selector(Action action);

}  // namespace kuzo::tray
