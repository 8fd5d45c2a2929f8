#include "tray_fixture.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "tray/app_paths.hpp"
#include "tray/clock.hpp"

namespace kuzo::tray::test {

namespace {

// `brew` holds the engine in its Homebrew step until the gate file exists (or
// its folder is gone), so a started engine stays alive until a test lets it go.
constexpr const char* gated_brew =
    "while [ -d \"${KUZO_TEST_GATE%/*}\" ] && [ ! -e \"$KUZO_TEST_GATE\" ]; do /bin/sleep 0.01; done\n"
    "exit 1";

}  // namespace

void TrayTest::SetUp() {
    TempHome::SetUp();
    appkit::start_platform();
    standin::reset();
    standin::drain_autorelease_pool();
    // Taken after the reset and the drain, so that teardown compares against a baseline without
    // leftovers.
    live_before_ = standin::live_count_total();
    // The app reads the stand-in's virtual clock, which its timers fire by.
    set_clock(&standin::now);

    stubs_.add("brew", gated_brew);
    for (const char* name : {"which", "docker", "xcrun"}) stubs_.add_exit(name, 1);
    ::setenv("KUZO_TEST_GATE", gate().c_str(), 1);
    // Copied before the setenv below replaces the value; if PATH was unset, this stays empty and
    // teardown unsets it again.
    if (const char* path = std::getenv("PATH")) saved_path_ = path;
    ::setenv("PATH", tools().c_str(), 1);
}

void TrayTest::TearDown() {
    // The run loop's timers retain the controller: drop them before the app.
    standin::reset();
    app_.reset();
    // Objects waiting in the pool still count as live, so it is drained after the app goes and
    // before the counts are checked.
    standin::drain_autorelease_pool();
    EXPECT_EQ(standin::live_count(controller_class_name), 0u) << "the controller outlived its test";
    EXPECT_EQ(standin::live_count_total(), live_before_) << "objects outlived the test";
    // Releases a `brew` stub that may still be looping at the gate.
    open_gate();
    set_clock(nullptr);
    if (saved_path_) {
        ::setenv("PATH", saved_path_->c_str(), 1);
    } else {
        ::unsetenv("PATH");
    }
    ::unsetenv("KUZO_TEST_GATE");
    TempHome::TearDown();
}

fs::path TrayTest::bundle_executable() { return fs::path(KUZO_BUNDLE_DIR) / "Contents/MacOS/kuzo-cleaner-tray"; }

void TrayTest::start_app() {
    auto app = start_up({.app = &location_});
    ASSERT_TRUE(app.has_value()) << app.error().report();
    app_ = std::move(*app);
}

void TrayTest::start_app_past_launch() {
    start_app();
    // A failed ASSERT in start_app() returns only from that function, so the failure has to be
    // checked here before time moves.
    if (!::testing::Test::HasFatalFailure()) standin::advance(1.5);
}

Controller& TrayTest::controller() const { return Controller::of(app_->controller.raw()); }

std::string TrayTest::status_title() const {
    const auto items = standin::status_items();
    return items.empty() ? std::string("<no status item>") : items.front().title;
}

std::vector<std::string> TrayTest::menu_titles() {
    std::vector<std::string> titles;
    const auto items = standin::menu_info(controller().status().menu().raw()).items;
    // Skips the check line and its separator, so the indexes tests use stay the same whether or
    // not a check line is shown.
    const std::size_t first = check_line().empty() ? 0 : 2;
    for (std::size_t i = first; i < items.size(); ++i) {
        titles.push_back(items[i].separator ? std::string() : items[i].title);
    }
    return titles;
}

std::string TrayTest::check_line() {
    const auto items = standin::menu_info(controller().status().menu().raw()).items;
    const id line = controller().status().check_item().raw();
    if (line == nullptr) return {};
    if (items.size() < 2 || items[0].item != line) {
        ADD_FAILURE() << "the check line is not at the top";
        return {};
    }
    EXPECT_FALSE(items[0].enabled) << "the check line can be chosen";
    EXPECT_TRUE(items[1].separator) << "no separator under the check line";
    return items[0].title;
}

std::string TrayTest::start_title() {
    for (const auto& item : standin::menu_info(controller().status().menu().raw()).items) {
        if (item.item == controller().status().start_item().raw()) return item.title;
    }
    return "<no start item>";
}

void TrayTest::choose(std::string_view title) {
    ASSERT_TRUE(standin::click_status_button(appkit::event_type::left_mouse_down));
    ASSERT_TRUE(standin::choose_menu_item(title)) << title;
}

void TrayTest::advance_to_next(std::string_view selector) {
    for (const auto& timer : standin::timers()) {
        if (timer.selector == selector && timer.valid) {
            // The small extra carries the clock past the due time: with a firing at 2.0 and now at
            // 1.5, it advances 0.5001.
            standin::advance(timer.next_fire - standin::now() + 1e-4);
            return;
        }
    }
    ADD_FAILURE() << "no timer for " << selector;
}

void TrayTest::open_gate() { std::ofstream(gate()).put('1'); }

namespace {

void wait_for(pid_t pid, int flags) {
    siginfo_t info{};
    // WNOWAIT leaves the child's state uncollected, so the app's own wait can still see it; an
    // interrupted call is retried.
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, flags | WNOWAIT) != 0) {
        if (errno != EINTR) {
            ADD_FAILURE() << "waitid(" << pid << ") failed: " << errno;
            return;
        }
    }
}

}  // namespace

void wait_for_exit(pid_t pid) { wait_for(pid, WEXITED); }
void wait_for_stop(pid_t pid) { wait_for(pid, WSTOPPED); }
void wait_for_continue(pid_t pid) { wait_for(pid, WCONTINUED); }

// Signal 0 only probes. A zombie still answers, and a failure such as EPERM means the process
// exists, so only ESRCH counts as gone.
bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace kuzo::tray::test
