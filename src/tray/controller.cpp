/*
 * Ties the tray's parts together behind one Objective-C object that receives menu, button and
 * timer messages. ControllerClass registers the runtime class, and an instance variable leads from
 * each object to its C++ Controller. Runs, commands on held items and the background check take
 * turns: a check gives way to the other two, which exclude each other. animation_tick is the
 * regular beat that advances the work, notices what has ended and redraws. After a change of
 * state, the show_ methods bring the status item and popup up to date.
 */
#include "tray/controller.hpp"

#include <fmt/core.h>

#include <cstdio>
#include <iterator>
#include <utility>

#include "tray/clock.hpp"
#include "tray/config/config.hpp"
#include "tray/login_item.hpp"
#include "tray/ui/texts.hpp"

namespace kuzo::tray {

namespace {

// The instance variable's name, used both when the class is built and when its offset is looked
// up, so the two must agree.
constexpr const char* fields_ivar = "fields";

// -1 until runtime_class has looked it up. `create` calls that first, so the offset is known
// before any instance's variable is touched.
std::ptrdiff_t fields_offset = -1;

}  // namespace

// The runtime side of Controller: the class's methods as C functions.
struct ControllerClass {
    // Returns a reference into the object's own memory, so assigning to it sets the instance
    // variable.
    static Controller*& fields(id self) { return appkit::ivar_at<Controller*>(self, fields_offset); }

    static void dealloc(id self, SEL) {
        // The engine run (a running child is killed and reaped), the status
        // item's references and the windows go with the controller.
        delete std::exchange(fields(self), nullptr);
        // Comes last: it frees the memory that holds the instance variable.
        appkit::send_super(self, appkit::cls(controller_class_name), appkit::api::object_dealloc);
    }

    // The member function is a template argument, so each use yields a plain C function of the
    // shape the runtime calls, with nothing to capture. This form drops the sender; the next one
    // passes it on.
    template <void (Controller::*method)()>
    static void action(id self, SEL, id) {
        (Controller::of(self).*method)();
    }

    template <void (Controller::*method)(id)>
    static void action_with_sender(id self, SEL, id sender) {
        (Controller::of(self).*method)(sender);
    }

    using Method = void (*)(id, SEL, id);
    // Keeps an action's selector and its function in one row, so what a button sends and what the
    // class answers cannot drift apart.
    struct Binding {
        Action action;
        const char* selector;
        Method method;
    };

    // Entry i is action i.
    static constexpr Binding bindings[] = {
        {Action::start_pause, "startPause:", &action<&Controller::start_pause>},
        {Action::stop, "stop:", &action<&Controller::stop>},
        {Action::reset_status_icon, "resetStatusIcon:", &action_with_sender<&Controller::reset_status_icon>},
        {Action::animation_tick, "animationTick:", &action<&Controller::animation_tick>},
        {Action::launch_tick, "launchTick:", &action<&Controller::launch_tick>},
        {Action::close_result_popup, "closeResultPopup:", &action<&Controller::close_result_popup>},
        {Action::tray_clicked, "trayClicked:", &action<&Controller::tray_clicked>},
        {Action::open_statistics, "openStatistics:", &action<&Controller::open_statistics>},
        {Action::open_settings, "openSettings:", &action<&Controller::open_settings>},
        {Action::toggle_setting, "toggleSetting:", &action_with_sender<&Controller::toggle_setting>},
        {Action::age_changed, "ageChanged:", &action_with_sender<&Controller::age_changed>},
        {Action::reset_defaults, "resetDefaults:", &action<&Controller::reset_defaults>},
        {Action::close_settings, "closeSettings:", &action<&Controller::close_settings>},
        {Action::close_about, "closeAbout:", &action<&Controller::close_about>},
        {Action::about, "about:", &action<&Controller::about>},
        {Action::toggle_login_item, "toggleLoginItem:", &action<&Controller::toggle_login_item>},
        {Action::undo_latest, "undoLatest:", &action<&Controller::undo_latest>},
        {Action::undo_shown_run, "undoShownRun:", &action<&Controller::undo_shown_run>},
        {Action::purge_shown_run, "purgeShownRun:", &action<&Controller::purge_shown_run>},
        {Action::quit, "quit:", &action<&Controller::quit>},
    };

    // Checks order and number together. The last action is quit, at 19, so there must be 20 rows;
    // an action added after quit would escape the count.
    static constexpr bool in_order() {
        for (std::size_t i = 0; i < std::size(bindings); ++i) {
            if (bindings[i].action != static_cast<Action>(i)) return false;
        }
        return std::size(bindings) == static_cast<std::size_t>(Action::quit) + 1;
    }

    static void menu_will_open(id self, SEL, id) { Controller::of(self).menu_will_open(); }
    static void menu_did_close(id self, SEL, id) { Controller::of(self).menu_did_close(); }

    // As the delegate of the settings window: its title bar's close button.
    static BOOL window_should_close(id self, SEL, id window) {
        Controller& c = Controller::of(self);
        // Other windows, and a null one, are still allowed to close but do not trigger the
        // settings window's own closing work.
        if (window != nullptr && window == c.settings().window().raw()) c.settings().will_close();
        return appkit::yes;
    }

    static Result<Class> build() {
        auto builder = appkit::ClassBuilder(controller_class_name, appkit::cls("NSObject"));
        builder.ivar<Controller*>(fields_ivar).method<void>(appkit::api::object_dealloc.selector, &dealloc);
        // Registers every action from the table, so a new one needs a row there and no line here.
        for (const Binding& binding : bindings) builder.method<void, id>(binding.selector, binding.method);
        builder.method<BOOL, id>("windowShouldClose:", &window_should_close);
        builder.method<void, id>("menuWillOpen:", &menu_will_open).method<void, id>("menuDidClose:", &menu_did_close);
        return builder.protocol("NSObject").finish();
    }
};

static_assert(ControllerClass::in_order(), "one binding per action, in the enumeration's order");

// Indexes the table directly with the action's number, which the assertion above makes valid.
const char* selector(Action action) { return ControllerClass::bindings[static_cast<std::size_t>(action)].selector; }

// Can be called again: the class is built once and found by name afterwards, since a class name
// can be registered only once in a process.
Result<Class> Controller::runtime_class() {
    Class c = appkit::cls(controller_class_name);
    if (c == nullptr) {
        auto built = ControllerClass::build();
        if (!built) return fail(std::move(built.error()).context("cannot register the controller class"));
        c = *built;
    }
    // Looked up apart from the registration, so it is also filled in when the class was already
    // there.
    if (fields_offset < 0) {
        KUZO_TRY(offset, appkit::ivar_offset(c, fields_ivar));
        fields_offset = *offset;
    }
    return c;
}

Result<appkit::Retained<appkit::Object>> Controller::create(const AppLocation& app) {
    KUZO_TRY(c, runtime_class());
    id object = appkit::send(*c, appkit::api::object_alloc);
    object = appkit::send(object, appkit::api::object_init);
    if (object == nullptr) return fail("cannot create the controller");
    // The constructor runs before its pointer is stored, so nothing in it may send the new object
    // a message that ends in `of`, which would follow a null pointer.
    ControllerClass::fields(object) = new Controller(object, app);
    // alloc already returned an owned reference; adopting it avoids a second retain that nobody
    // would release.
    return appkit::Retained<appkit::Object>::adopt(appkit::Object(object));
}

// Valid from the end of `create` until dealloc; there is no test for null in between.
Controller& Controller::of(id object) { return *ControllerClass::fields(object); }

// The location is kept as a pointer, so it has to outlive the controller. The callbacks capture
// `this`, which works because the Controller stays at one heap address for its whole life.
Controller::Controller(id object, const AppLocation& app)
    : object_(object),
      app_(&app),
      launch_(app),
      result_popup_(object, app),
      settings_(object),
      about_(object, app),
      check_(app),
      run_(
          status_, object, [this](const history::RunRecord& result) { open_result_popup(result); }, app) {
    // The record may be null, for a run that ended without one; after_run handles both.
    run_.on_ended([this](const history::RunRecord* result) { after_run(result); });
    // Items whose time was up are gone now.
    check_.on_purged([this] { show_latest(true); });
    // What a run would free is found anew with the settings it would follow.
    settings_.on_changed([this] {
        // Outdated first, so that the tick which follows already sees the old finding as stale.
        // While something else is at work the tick is told so.
        check_.outdate();
        check_.tick(!busy());
        show_check();
        show_settings_line();
    });
}

void Controller::start_pause() {
    // Never beside a command on held items; a check gives way to a run.
    if (held_.running()) return;
    // Stopped before the run is started or paused. The displays below are then drawn from the new
    // state.
    check_.stop();
    run_.start_pause();
    show_check();
    show_run_line(false);
    show_busy();
}

// A paused run counts as busy, since its state is not idle. A scan by the check does not, because
// it can be stopped at any moment; its purge does.
bool Controller::busy() const { return run_.state() != EngineRun::State::idle || held_.running() || check_.purging(); }

void Controller::show_busy() {
    // The start item stays enabled during a run, because the same item pauses it. Undo and the
    // popup's buttons need everything to be quiet.
    status_.set_start_enabled(!held_.running());
    status_.set_undo_item(latest_held_run_.has_value(), !busy());
    result_popup_.set_held_buttons_enabled(!busy());
}

// Reads the last run's record again and derives from it whether undo is offered. With `popup` set,
// an open popup is refreshed or closed as well.
void Controller::show_latest(bool popup) {
    // No file (no run yet) or one that cannot be read: nothing to put back.
    const auto latest = history::read_latest_result();
    // Cleared first, so a failed read or a record with 0 held bytes leaves undo disabled.
    latest_held_run_.reset();
    if (latest && latest->held_bytes > 0) latest_held_run_ = latest->id;
    if (popup && result_popup_.run_id()) {
        // A popup of an earlier run cannot be brought up to date: it goes.
        if (latest && latest->id == *result_popup_.run_id()) {
            open_result_popup(*latest);
        } else {
            result_popup_.close();
        }
    }
    show_busy();
}

// The menu acts on the latest run with something held, the popup's buttons on the run it shows,
// which may be another one.
void Controller::undo_latest() { start_held(HeldCommand::Action::undo, latest_held_run_); }
void Controller::undo_shown_run() { start_held(HeldCommand::Action::undo, result_popup_.run_id()); }
void Controller::purge_shown_run() { start_held(HeldCommand::Action::purge, result_popup_.run_id()); }

void Controller::start_held(HeldCommand::Action action, std::optional<std::int64_t> run_id) {
    // An empty id means there is nothing to act on. Busy is tested here as well as on the buttons,
    // so a click that arrives late starts nothing.
    if (!run_id || busy()) return;
    // The check's scan gives way, as it does to a run.
    check_.stop();
    const std::string program = locate_engine(*app_);
    // A failed start is reported but does not return early: the check has been stopped by now, so
    // the displays need redrawing either way.
    if (auto started = held_.start(program, action, *run_id); !started) {
        fmt::print(stderr, "Kuzo-Cleaner: cannot start {}: {}\n", program, started.error().message());
        std::fflush(stderr);
        run_.show_failure_mark();
    }
    show_check();
    show_busy();
}

// Called on every animation tick; until the command has ended, reap gives nothing and the method
// returns at once.
void Controller::conclude_held() {
    const auto ended = held_.reap();
    if (!ended) return;
    // An empty status also differs from 0, so an end of unknown kind is treated as a failure.
    if (ended->status != 0) {
        // Undo leaves held what it could not put back; the refreshed figures show what.
        const std::string how = ended->status ? fmt::format("status {}", *ended->status) : "an unknown status";
        fmt::print(stderr, "Kuzo-Cleaner: {} ended with {}\n", held_command_text(ended->action, ended->run_id), how);
        std::fflush(stderr);
        run_.show_failure_mark();
    }
    // What was put back or deleted changes what a run would free.
    check_.request();
    show_latest(true);
}

// Brings the tray up to date once a run is over. It is reached from the run's own callback and
// from `stop`, with null when nothing was recorded.
void Controller::after_run(const history::RunRecord* result) {
    show_run_line(false);
    // Done before the settings are loaded, so undo is refreshed even when they cannot be read.
    show_latest(false);
    const auto settings = config::load_for_run();
    // Without settings there is no telling whether to look again, so the check is left as it was.
    if (!settings) {
        fmt::print(stderr, "settings load failed: {}\n", settings.error().message());
        std::fflush(stderr);
        return;
    }
    // What was found before the run no longer holds: found anew, or not shown.
    if (settings->behavior.rescan_after_cleanup) {
        check_.request();
    } else {
        check_.forget();
    }
    // Needs both a record and the user's wish; a run without a record has no figures to show.
    if (result != nullptr && settings->behavior.show_reclaimed_space) {
        check_.show_freed({result->deleted_bytes, result->free_before, result->free_after});
    }
    show_check();
}

void Controller::stop() {
    // Ends the check and the run, but leaves a command on held items going; `quit` is what stops
    // that one.
    check_.stop();
    // A stopped run that recorded what it removed is shown like one that ended by itself.
    const bool had_run = run_.state() != EngineRun::State::idle;
    // The state was noted before this call, since afterwards it no longer tells whether there was
    // a run. Returning from this branch keeps after_run from being called twice for one run.
    if (const auto stopped = run_.stop()) {
        open_result_popup(*stopped);
        after_run(&*stopped);
        return;
    }
    // A run stopped before it recorded anything may have deleted some all the same.
    if (had_run) after_run(nullptr);
    show_check();
    show_busy();
}

void Controller::menu_will_open() {
    // Remembered so that animation_tick reads the removed figure afresh while the menu is open,
    // and skips that read while it is closed.
    menu_open_ = true;
    show_run_line(true);
    show_settings_line();
}

// A run under way comes first, then the last failure, else the line is emptied. `read` asks for a
// fresh figure; without it the last known one is shown.
void Controller::show_run_line(bool read) {
    const auto state = run_.state();
    if (state == EngineRun::State::running || state == EngineRun::State::paused) {
        if (read) run_.read_removed();
        status_.set_run_line(std::string(removed_line_prefix) + ui::short_bytes_text(run_.removed()));
    } else if (!run_.failure().empty()) {
        status_.set_run_line(std::string(failure_line_prefix) + menu_line_text(run_.failure(), menu_message_width));
    } else {
        status_.set_run_line("");
    }
}

void Controller::show_settings_line() {
    // What a run would follow: a missing file is the defaults, and no fault.
    const auto settings = config::load_for_run();
    // Settings that load give an empty text, which clears an error shown earlier once the file is
    // mended.
    status_.set_settings_line(settings ? std::string()
                                       : std::string(settings_line_prefix) +
                                             menu_line_text(error_line(settings.error()), menu_message_width));
}

// The order matters: the run advances before its line is drawn, and an ended command is concluded
// before the check's turn, so a check it requested can be taken up in the same tick.
void Controller::animation_tick() {
    run_.tick();
    show_run_line(menu_open_);
    conclude_held();
    // Not the same test as busy(): a purge by the check itself does not count against its own
    // tick.
    check_.tick(run_.state() == EngineRun::State::idle && !held_.running());
    show_check();
    show_busy();
}

// The text depends on the time as well as on the finding, so it is worked out anew on each tick.
void Controller::show_check() { status_.set_check_line(check_line_text(check_.line(), clock_seconds())); }

void Controller::open_result_popup(const history::RunRecord& result) {
    // The popup is given the status item's button, or an empty one when there is none.
    result_popup_.open(result, status_.button() ? *status_.button() : appkit::Button());
    // Set after opening, so the buttons match the present state, also when the popup appears while
    // something is at work.
    result_popup_.set_held_buttons_enabled(!busy());
}

void Controller::close_result_popup() {
    result_popup_.close();
    // Closing the popup also puts the status item's title back to its idle text.
    status_.set_text(title_idle);
}

void Controller::tray_clicked() {
    const appkit::Event event = appkit::Application::shared().current_event();
    // The message can arrive without a current event, and then there is no button to judge by.
    if (!event) return;
    // Press and release are handled alike, so it does not matter which of them the status button
    // reports.
    switch (event.type()) {
        case appkit::event_type::left_mouse_down:
        case appkit::event_type::left_mouse_up:
            // Read now: it may have been changed in System Settings, and what is held by
            // `undo` or `purge` in a terminal.
            status_.set_login_item_checked(LoginItem::enabled(*app_));
            // False, because a click on the tray should refresh undo without closing or redrawing
            // an open popup.
            show_latest(false);
            status_.pop_up();
            break;
        case appkit::event_type::right_mouse_down:
        case appkit::event_type::right_mouse_up: open_statistics(); break;
        default: break;
    }
}

void Controller::toggle_login_item() {
    // The new state is the opposite of what the system reports now, not of the tick in the menu,
    // which may be stale.
    if (auto changed = LoginItem::set_enabled(*app_, !LoginItem::enabled(*app_)); !changed) {
        fmt::print(stderr, "Kuzo-Cleaner: login item: {}\n", changed.error().report());
        std::fflush(stderr);
    }
    // Read back rather than assumed, so after a failure the tick shows what is really in force.
    status_.set_login_item_checked(LoginItem::enabled(*app_));
}

// The work is stopped before the windows close. Terminating comes last, as it normally ends the
// process without returning, so cleanup cannot be left to dealloc.
void Controller::quit() {
    check_.stop();
    held_.stop();
    run_.stop();
    show_run_line(false);
    close_all_windows();
    appkit::Application::shared().terminate(nullptr);
}

// Closes all five windows whether open or not; a window added to the controller needs a line here.
void Controller::close_all_windows() {
    launch_.close();
    result_popup_.close();
    about_.close();
    statistics_.close();
    settings_.close();
}

}  // namespace kuzo::tray
