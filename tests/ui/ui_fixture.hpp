#pragma once

// The real app started in this process against a real AppKit (GNUstep under an X
// server here, Apple's on a Mac), driven and read only through public AppKit API, as
// an assistive tool would: the status window's context menu, [NSApp windows], subviews,
// viewWithTag:, stringValue, title, state, frame, performClick:. The home folder is
// temporary and the engine is a stand-in script that records what it was given and
// runs until the test lets it finish. Every case runs in a process of its own (ctest
// runs them so): the app's windows and timers are not undone between cases.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appkit/objects.hpp"
#include "support/temp_home.hpp"
#include "tray/app.hpp"

namespace kuzo::ui_test {

namespace fs = std::filesystem;

class UiTest : public kuzo::test::TempHome {
protected:
    void SetUp() override;
    void TearDown() override;

    // start_up with the status window; fails the test when it cannot.
    void start_app();

    // ---- reading the screen -------------------------------------------------------
    std::vector<id> visible_windows() const;
    // The visible window with this title; nil when none.
    id window_titled(std::string_view title) const;
    // The visible window at the status level that stands in for the status item.
    id status_window() const;
    // The status window's button title.
    std::string status_title() const;
    id status_menu() const;
    // The menu's titles below the check line, "" for separators.
    std::vector<std::string> menu_titles() const;
    // Performs the item with this title, as a click on it would.
    void choose(std::string_view title);
    void choose_for_quit() { choose("Выход"); }

    // Clicks at `point` in the window as the mouse does: a press and a release of the left
    // (or right) button, handed to the application as its event loop hands them over.
    static void click(id window, appkit::NSPoint point, bool right_button = false);
    // The visible window, other than the status window, that lists the menu's "Выход"; nil when none.
    id open_menu_window() const;

    // Every text under `view` in depth-first order: labels' and fields' values, buttons' titles.
    static std::vector<std::string> texts(id view);
    // The text right after `caption` in texts(view); "<none>" when there is none.
    static std::string text_after(id view, std::string_view caption);
    // The first button under `view` with this title; nil when none.
    static id button_titled(id view, std::string_view title);
    static id content_view(id window);

    // ---- time --------------------------------------------------------------------
    // Runs the run loop (timers fire) until `done` holds or `seconds` have passed.
    static bool spin_until(const std::function<bool()>& done, double seconds = 10.0);
    static void spin(double seconds);
    // Moves the app's clock ahead without waiting; it stands still otherwise.
    static void advance_clock(double seconds);

    // ---- the stand-in engine -------------------------------------------------------
    // What the engine writes as latest-result.json when it finishes (nothing when unset).
    void engine_result(const std::string& json);
    // What it writes as latest-result.json when it is stopped (nothing when unset).
    void engine_stopped_result(const std::string& json);
    // What its undo and purge write as latest-result.json (nothing when unset).
    void engine_held_result(const std::string& json);
    // The arguments of its last undo or purge, one per element.
    std::vector<std::string> held_arguments() const;
    // Lets a started engine finish: it writes its result and exits 0.
    void finish_engine();
    // Its arguments, one per element, once it has started.
    std::vector<std::string> engine_arguments() const;
    // The engine's process id, and that of the helper it started in its process group.
    pid_t engine_pid() const;
    pid_t helper_pid() const;
    fs::path data_folder() const;
    fs::path record() const { return record_; }

    // Where the app runs from: the test's bundle. Before the app, which asks it to the end.
    tray::GivenLocation location_{std::nullopt};
    std::optional<tray::TrayApp> app_;

private:
    std::optional<appkit::AutoreleasePool> pool_;
    std::optional<kuzo::test::TempDir> bundle_;
    std::optional<kuzo::test::TempDir> record_dir_;
    fs::path record_;
};

// Whether `inner` lies wholly in `outer`.
bool inside(appkit::NSRect inner, appkit::NSRect outer);

// The state letter of the process as ps shows it ('S', 'T', 'Z' ...); '?' when gone.
char process_state(pid_t pid);
// Gone, or a zombie.
bool process_ended(pid_t pid);

}  // namespace kuzo::ui_test
