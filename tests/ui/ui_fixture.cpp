/*
 * Backs the UI tests: it lays out a temporary app bundle with a scripted engine, starts the real
 * app from it, and reads or drives its windows through AppKit calls. The test and the engine talk
 * through files in the record folder: the test leaves result files there, and the script leaves
 * its arguments and process ids. Two kinds of time are kept apart, the app's clock, which moves
 * when a test advances it, and real time, which bounds the waits on the run loop. SetUp must come
 * before start_app, and TearDown takes things down with the app ahead of the pool, clock and
 * folders it uses.
 */
#include "ui_fixture.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/processes.hpp"
#include "tray/app_paths.hpp"
#include "tray/clock.hpp"

namespace kuzo::ui_test {

namespace api = appkit::api;
using appkit::send;

namespace {

// Where the stand-in engine leaves its records and finds its orders. A death test's
// child (a fresh run of the same test) inherits it from its parent.
constexpr const char* record_variable = "KUZO_UI_RECORD";

// Records its arguments, starts a helper in its process group and its own process id,
// then waits for the helper, which the test ends to let the run finish: it then writes
// the result it was given and exits 0. Stopped (SIGTERM), it writes the stopped run's result
// when it was given one. Nothing else is started after the ids are written, so a pause always
// finds both processes asleep, never half-way through a spawn. Undo and purge of a run record
// their arguments apart, write the result they were given and end at once.
constexpr const char* engine_script = R"(#!/bin/sh
rec="$KUZO_UI_RECORD"
data="$HOME/Library/Application Support/Kuzo-Cleaner"
# The checks between runs only scan: an empty report, and no records.
if [ "$1" = scan ]; then
  printf '%s\n' '{"total_bytes":0,"disk_total":1,"free_bytes":1}'
  exit 0
fi
if [ "$1" = undo ] || [ "$1" = purge ]; then
  printf '%s\n' "$@" > "$rec/held-args"
  if [ -e "$rec/after-held.json" ]; then
    /bin/mkdir -p "$data" && /bin/cp "$rec/after-held.json" "$data/latest-result.json"
  fi
  exit 0
fi
stopped() {
  if [ -e "$rec/stopped.json" ]; then
    /bin/mkdir -p "$data" && /bin/cp "$rec/stopped.json" "$data/latest-result.json"
  fi
  exit 143
}
trap stopped TERM
printf '%s\n' "$@" > "$rec/args"
/bin/sleep 600 &
helper=$!
echo "$helper" > "$rec/helper.pid"
echo "$$" > "$rec/engine.pid"
wait "$helper"
if [ -e "$rec/result.json" ]; then
  /bin/mkdir -p "$data" && /bin/cp "$rec/result.json" "$data/latest-result.json"
fi
exit 0
)";

// The app's clock stands still unless a test moves it: what ends by the app's clock
// ends when the test says, however slow the machine.
double clock_now = 0.0;

// Reads clock_now afresh on each call, so a change by advance_clock shows at the app's next
// reading.
double test_clock() { return clock_now; }

std::string utf8(id string) { return appkit::String(string).utf8(); }

std::vector<id> array_items(id array) {
    std::vector<id> out;
    const appkit::NSUInteger count = send(array, api::array_count);
    for (appkit::NSUInteger i = 0; i < count; ++i) out.push_back(send(array, api::array_object_at, i));
    return out;
}

bool kind_of(id object, const char* class_name) {
    return send(object, api::object_is_kind_of_class, appkit::cls(class_name)) != appkit::no;
}

// Takes the text of each subview before going into it, which gives the depth-first order
// text_after relies on. The text of `view` itself is not included.
void collect_texts(id view, std::vector<std::string>& out) {
    for (id sub : array_items(send(view, api::view_subviews))) {
        if (kind_of(sub, "NSTextField")) {
            out.push_back(utf8(send(sub, api::control_string_value)));
        } else if (kind_of(sub, "NSButton")) {
            out.push_back(utf8(send(sub, api::button_title)));
        }
        // Goes into every subview, whatever its kind, so plain containers add their children's
        // texts at their own place in the order.
        collect_texts(sub, out);
    }
}

// Searches depth first like collect_texts: a button nested in an earlier sibling wins over a later
// sibling with the same title.
id find_button(id view, std::string_view title) {
    for (id sub : array_items(send(view, api::view_subviews))) {
        if (kind_of(sub, "NSButton") && utf8(send(sub, api::button_title)) == title) return sub;
        if (id found = find_button(sub, title)) return found;
    }
    return nullptr;
}

std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

}  // namespace

void UiTest::SetUp() {
    TempHome::SetUp();
    appkit::start_platform();
    // This pool takes what the test body autoreleases outside the narrower pools below; TearDown
    // closes it after the app has gone.
    pool_.emplace();
    // The clock is a variable of the file, so each set-up puts it back to the same start.
    clock_now = 1000.0;
    tray::set_clock(&test_clock);

    // With an inherited folder record_dir_ stays empty, and TearDown reads that as a sign that the
    // variable is not this test's to unset.
    if (const auto inherited = env(record_variable)) {
        record_ = *inherited;
    } else {
        record_dir_.emplace();
        record_ = record_dir_->path();
        ::setenv(record_variable, record_.c_str(), 1);
    }

    // The bundle has the layout of a real one, with resources linked from the source tree. For the
    // tray program only its path is given; no file is written there.
    bundle_.emplace();
    const fs::path contents = bundle_->path() / "KUZO Cleaner.app" / "Contents";
    kuzo::test::make_dirs(contents / "MacOS");
    fs::create_directory_symlink(fs::path(KUZO_SOURCE_DIR) / "resources", contents / "Resources");
    const fs::path engine = contents / "MacOS" / "kuzo-cleaner-engine";
    kuzo::test::write_text(engine, engine_script);
    // The script is run as a program through its #! line, so it needs the execute permission.
    fs::permissions(engine, fs::perms::owner_all);
    location_.set(contents / "MacOS" / "kuzo-cleaner-tray");
}

void UiTest::TearDown() {
    // Nothing of a run still going outlives the test.
    if (fs::exists(record_ / "engine.pid")) {
        const pid_t engine = engine_pid();
        // The negative id signals the whole process group, so the helper dies with the engine. The
        // check for a positive id matters: kill with 0 would hit the test's own group.
        if (engine > 0 && !process_ended(engine)) ::kill(-engine, SIGKILL);
    }
    {
        const appkit::AutoreleasePool pool;
        for (id window : visible_windows()) send(window, api::window_order_out, nullptr);
    }
    // The app goes first, while its pool, the test clock and location_ still exist; it may use
    // them until its end.
    app_.reset();
    pool_.reset();
    tray::set_clock(nullptr);
    if (record_dir_) ::unsetenv(record_variable);
    bundle_.reset();
    record_dir_.reset();
    TempHome::TearDown();
}

// A failed ASSERT leaves only this function, with app_ still empty. The caller goes on unless it
// checks HasFatalFailure.
void UiTest::start_app() {
    auto app = tray::start_up({.status_window = true, .app = &location_});
    ASSERT_TRUE(app.has_value()) << app.error().report();
    app_ = std::move(*app);
}

// ---- reading the screen -----------------------------------------------------------

std::vector<id> UiTest::visible_windows() const {
    std::vector<id> out;
    for (id window : array_items(send(appkit::Application::shared().get(), api::application_windows))) {
        if (send(window, api::window_is_visible) != appkit::no) out.push_back(window);
    }
    return out;
}

id UiTest::window_titled(std::string_view title) const {
    for (id window : visible_windows()) {
        if (utf8(send(window, api::window_title)) == title) return window;
    }
    return nullptr;
}

id UiTest::status_window() const {
    for (id window : visible_windows()) {
        if (send(window, api::window_level) == appkit::window_level::status &&
            utf8(send(window, api::window_title)) == "KUZO Cleaner") {
            return window;
        }
    }
    return nullptr;
}

std::string UiTest::status_title() const {
    const auto subviews = array_items(send(content_view(status_window()), api::view_subviews));
    // Any other number of subviews gives a marker text, so a comparison fails with a readable
    // value.
    return subviews.size() == 1 ? utf8(send(subviews[0], api::button_title)) : "<no status button>";
}

id UiTest::status_menu() const { return send(content_view(status_window()), api::responder_menu); }

std::vector<std::string> UiTest::menu_titles() const {
    std::vector<std::string> titles;
    const id menu = status_menu();
    const appkit::NSInteger count = send(menu, api::menu_number_of_items);
    // Once set, this stays true, so the start item and everything after it are listed. The start
    // item is known by its action, not its title; without such an item the list is empty.
    bool below_check_line = false;
    for (appkit::NSInteger i = 0; i < count; ++i) {
        const id item = send(menu, api::menu_item_at, i);
        // The check line and its separator, when there, come before the start item.
        below_check_line =
            below_check_line || appkit::selector_name(send(item, api::menu_item_action)) == "startPause:";
        if (!below_check_line) continue;
        titles.push_back(send(item, api::menu_item_is_separator) != appkit::no
                             ? std::string()
                             : utf8(send(item, api::menu_item_title)));
    }
    return titles;
}

// Takes the first item with this title and returns right after performing it, since the action may
// change the menu being walked. A missing title is a non-fatal failure: the test carries on.
void UiTest::choose(std::string_view title) {
    const appkit::AutoreleasePool pool;
    const appkit::NSInteger count = send(status_menu(), api::menu_number_of_items);
    for (appkit::NSInteger i = 0; i < count; ++i) {
        const id item = send(status_menu(), api::menu_item_at, i);
        if (utf8(send(item, api::menu_item_title)) == title) {
            send(status_menu(), api::menu_perform_action_at, i);
            return;
        }
    }
    ADD_FAILURE() << "the menu has no item \"" << title << "\"";
}

// Both events are queued before either is dispatched. A control that tracks the mouse stays inside
// application_send_event until it sees the release, so a release posted later would never reach
// it.
void UiTest::click(id window, appkit::NSPoint point, bool right_button) {
    const appkit::AutoreleasePool pool;
    const id app = appkit::Application::shared().get();
    const appkit::NSInteger number = send(window, api::window_number);
    for (const appkit::NSUInteger type :
         right_button ? std::array{appkit::event_type::right_mouse_down, appkit::event_type::right_mouse_up}
                      : std::array{appkit::event_type::left_mouse_down, appkit::event_type::left_mouse_up}) {
        const id event = send(api::event_mouse, type, point, 0, 0.0, number, nullptr, 0, 1, 1.0f);
        // The last argument puts the event at the end of the queue, which keeps the press ahead of
        // the release.
        send(app, api::application_post_event, event, appkit::no);
    }
    // What the event loop does with each event; a control that tracks the mouse takes the
    // release from the queue itself.
    const auto mode = appkit::String::make(appkit::default_run_loop_mode);
    while (true) {
        // The limit is renewed on each pass, so the loop ends after 0.05 s without an event, not
        // 0.05 s after the click.
        const id until = send(api::date_since_now, 0.05);
        const id event =
            send(app, api::application_next_event, appkit::event_mask::any, until, mode.raw(), appkit::yes);
        if (event == nullptr) break;
        send(app, api::application_send_event, event);
    }
}

id UiTest::open_menu_window() const {
    for (id window : visible_windows()) {
        if (window != status_window() && button_titled(content_view(window), "Выход") != nullptr) return window;
    }
    return nullptr;
}

std::vector<std::string> UiTest::texts(id view) {
    std::vector<std::string> out;
    collect_texts(view, out);
    return out;
}

std::string UiTest::text_after(id view, std::string_view caption) {
    const auto all = texts(view);
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
        if (all[i] == caption) return all[i + 1];
    }
    return "<none>";
}

id UiTest::button_titled(id view, std::string_view title) { return find_button(view, title); }

id UiTest::content_view(id window) { return send(window, api::window_content_view); }

// ---- time -------------------------------------------------------------------------

bool UiTest::spin_until(const std::function<bool()>& done, double seconds) {
    // Real time, not the app's clock: that one stands still and would never reach the limit.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
        {
            const appkit::AutoreleasePool pool;
            // Tested before the time limit, so the condition is checked at least once even with
            // zero seconds. The inner pool frees what each check autoreleases.
            if (done()) return true;
        }
        if (std::chrono::steady_clock::now() >= end) return false;
        spin(0.02);
    }
}

void UiTest::spin(double seconds) {
    const appkit::AutoreleasePool pool;
    const id until = send(api::date_since_now, seconds);
    // The run loop returns at once when it has no timers or sources, so this is not a dependable
    // sleep.
    send(send(api::run_loop_current), api::run_loop_run_until, until);
}

// Changes only what the clock reads. Where the app reacts from a timer, the run loop must still be
// spun afterwards.
void UiTest::advance_clock(double seconds) { clock_now += seconds; }

// ---- the stand-in engine ----------------------------------------------------------------

void UiTest::engine_result(const std::string& json) { kuzo::test::write_text(record_ / "result.json", json); }

// The script looks for this file when SIGTERM arrives, so it can also be set while the engine is
// already running.
void UiTest::engine_stopped_result(const std::string& json) { kuzo::test::write_text(record_ / "stopped.json", json); }

void UiTest::engine_held_result(const std::string& json) { kuzo::test::write_text(record_ / "after-held.json", json); }

// Each undo or purge overwrites the file, so only the last one is seen. With no file the list is
// empty.
std::vector<std::string> UiTest::held_arguments() const {
    std::vector<std::string> out;
    std::ifstream in(record_ / "held-args");
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Ending the helper releases the script's `wait`, after which it copies the result and exits. This
// does not wait for that to happen; spin until process_ended holds for the engine.
void UiTest::finish_engine() {
    const pid_t helper = helper_pid();
    ASSERT_GT(helper, 0) << "no engine is running";
    ::kill(helper, SIGTERM);
}

std::vector<std::string> UiTest::engine_arguments() const {
    std::vector<std::string> out;
    std::ifstream in(record_ / "args");
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The script writes engine.pid last, so once it is there the arguments and the helper's id are
// there too. Both files stay after the run ends.
pid_t UiTest::engine_pid() const { return kuzo::test::read_pid_file(record_ / "engine.pid"); }
pid_t UiTest::helper_pid() const { return kuzo::test::read_pid_file(record_ / "helper.pid"); }

// Must match `data` in the engine script, which builds the same path from $HOME.
fs::path UiTest::data_folder() const { return home() / "Library/Application Support/Kuzo-Cleaner"; }

// Shared edges count as inside: x 10 with width 90 fits an outer width of 100 from 0. Both
// rectangles must be in the same coordinate system.
bool inside(appkit::NSRect inner, appkit::NSRect outer) {
    return inner.origin.x >= outer.origin.x && inner.origin.y >= outer.origin.y &&
           inner.origin.x + inner.size.width <= outer.origin.x + outer.size.width &&
           inner.origin.y + inner.size.height <= outer.origin.y + outer.size.height;
}

// ---- processes ---------------------------------------------------------------------

char process_state(pid_t pid) {
#if defined(__linux__)
    return kuzo::test::process_state(pid);
#else
    // ps prints nothing for a process that is gone.
    const std::string command = "/bin/ps -o stat= -p " + std::to_string(pid);
    FILE* ps = ::popen(command.c_str(), "r");
    if (ps == nullptr) return '?';
    char state = '?';
    // Only the first letter is kept, so "Ss+" gives 'S'. No output leaves nothing to read and
    // gives '?'.
    if (std::fscanf(ps, " %c", &state) != 1) state = '?';
    ::pclose(ps);
    return state;
#endif
}

// A zombie has exited but still holds its id until its parent collects it, so a mere test that the
// id exists would call it running. 'X' is the dead state on Linux.
bool process_ended(pid_t pid) {
    const char state = process_state(pid);
    return state == '?' || state == 'Z' || state == 'X';
}

}  // namespace kuzo::ui_test
