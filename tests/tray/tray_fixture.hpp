#pragma once

// A fresh stand-in world, a temporary HOME, stand-in outside tools on PATH,
// and the application pretending to run from the built bundle.

#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appkit/objects.hpp"
#include "appkit/standin/testing.hpp"
#include "support/processes.hpp"
#include "support/stub_tools.hpp"
#include "support/temp_home.hpp"
#include "tray/app.hpp"
#include "tray/controller.hpp"

namespace kuzo::tray::test {

namespace fs = std::filesystem;
namespace standin = appkit::standin;

class TrayTest : public kuzo::test::TempHome {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs start-up against the stand-in; fails the test when it cannot.
    void start_app();
    // The same, then lets the launch animation end and its window go.
    void start_app_past_launch();
    Controller& controller() const;

    // The status button's title, tooltip, and the titles of the status menu
    // (empty text for separators) below the check line.
    std::string status_title() const;
    std::vector<std::string> menu_titles();
    // The menu's top line ("" while there is none); fails the test unless it is disabled
    // and followed by a separator.
    std::string check_line();
    std::string start_title();

    // Pops the menu up with a left click and chooses the item.
    void choose(std::string_view title);

    // Moves the virtual clock just past the next firing of the timer with this selector.
    void advance_to_next(std::string_view selector);
    void animation_tick() { advance_to_next("animationTick:"); }
    void launch_tick() { advance_to_next("launchTick:"); }

    // Lets the stand-in `brew` return, so a started engine can finish.
    void open_gate();
    // The folder of stand-in outside programs on PATH, and what they were called with.
    fs::path tools() const { return stubs_.path_env(); }
    std::vector<std::string> tool_calls() const { return stubs_.calls(); }
    fs::path gate() const { return tools_.path() / "gate"; }
    static fs::path bundle_executable();
    // Where the app runs from from now on (nothing: its path cannot be found).
    void set_executable(std::optional<fs::path> path) { location_.set(std::move(path)); }

    // The built bundle's executable unless a test says another; before the app, which asks it
    // to the end.
    GivenLocation location_{bundle_executable()};
    std::optional<TrayApp> app_;

private:
    kuzo::test::TempDir tools_;
    kuzo::test::StubTools stubs_{tools_.path()};
    std::optional<std::string> saved_path_;
    std::size_t live_before_ = 0;
};

// Blocks until the process has exited (left as a zombie for the app to reap).
void wait_for_exit(pid_t pid);
// Blocks until the process has stopped / continued after a signal.
void wait_for_stop(pid_t pid);
void wait_for_continue(pid_t pid);
using kuzo::test::process_state;
// True when no process (not even a zombie) has this id.
bool process_gone(pid_t pid);

}  // namespace kuzo::tray::test
