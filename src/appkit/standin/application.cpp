// The application, its events, and the run loop with its timers.

#include <algorithm>
#include <chrono>
#include <thread>

#include "appkit/runtime.hpp"
#include "appkit/standin/classes.hpp"
#include "appkit/standin/testing.hpp"

namespace kuzo::appkit::standin {

namespace {

// ---- NSApplication and NSEvent ---------------------------------------------------------

id app_shared(id self, SEL) {
    auto& w = world();
    // The first call creates the application from the class that received the message, so a
    // subclass asked first becomes its class. Strong::adopt takes over the reference from alloc
    // and init, and callers get a borrowed pointer.
    if (!w.application) {
        w.application = Strong::adopt(Object(send<id>(send<id>(self, "alloc"), "init")));
        self_state<ApplicationState>(w.application.raw(), nullptr).info.exists = true;
    }
    return w.application.raw();
}

BOOL app_set_policy(id self, SEL s, NSInteger policy) {
    auto& info = self_state<ApplicationState>(self, s).info;
    info.activation_policy = policy;
    info.activation_policy_set = true;
    return yes;
}

NSInteger app_policy(id self, SEL s) { return self_state<ApplicationState>(self, s).info.activation_policy; }

// Picks the valid timer with the earliest next_fire; on a tie the lower sequence, the one
// scheduled first, wins. With two timers due at 2.0 and sequences 3 and 5, number 3 is returned.
// The result is null if no valid timer is left, and it is not retained.
id next_timer() {
    id best = nullptr;
    const TimerState* best_state = nullptr;
    for (const auto& timer : world().timers) {
        auto* t = state_as<TimerState>(timer.raw());
        if (t == nullptr || !t->valid) {
            continue;
        }
        if (best_state == nullptr || t->next_fire < best_state->next_fire ||
            (t->next_fire == best_state->next_fire && t->sequence < best_state->sequence)) {
            best = timer.raw();
            best_state = t;
        }
    }
    return best;
}

// Fires timers in real time until terminate: (or until nothing can happen).
void app_run(id self, SEL s) {
    // Keeps the application, and so the state behind the app reference, alive until the loop has
    // ended.
    Strong keep = hold(self);
    auto& app = self_state<ApplicationState>(self, s);
    app.info.running = true;
    // A terminate: sent before run does not carry over into this run.
    app.stop_requested = false;
    auto& w = world();
    const auto real_start = std::chrono::steady_clock::now();
    // Real and virtual time are pinned together here. If the virtual clock stands at 10.0 and a
    // timer is due at 10.5, the loop sleeps until half a second after real_start. Measuring from
    // the fixed start keeps delays from adding up over many firings.
    const double virtual_start = w.clock;
    auto virtual_now = [&] {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - real_start;
        return virtual_start + elapsed.count();
    };
    // The flag is read between firings, so an action that sends terminate: still runs to its end.
    while (!app.stop_requested) {
        id timer = next_timer();
        if (timer == nullptr) {
            break;
        }
        auto& t = self_state<TimerState>(timer, s);
        const double due = t.next_fire;
        std::this_thread::sleep_until(real_start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                       std::chrono::duration<double>(due - virtual_start)));
        // The clock never moves backwards, even when a timer is due earlier than the time already
        // reached.
        w.clock = std::max(w.clock, due);
        // Firing can invalidate the timer and drop the run loop's reference, yet t is still read
        // afterwards.
        Strong held = hold(timer);
        fire_timer(timer);
        skip_missed_firings(t, virtual_now());
    }
    app.info.running = false;
}

void app_terminate(id self, SEL s, id sender) {
    auto& app = self_state<ApplicationState>(self, s);
    ++app.info.terminate_calls;
    app.info.last_terminate_sender = sender;
    // Counted at the moment of the call, before anything that follows can close a window.
    app.info.windows_on_screen_at_terminate = windows_on_screen().size();
    // Only asks app_run to stop; control returns to the sender and the process goes on.
    app.stop_requested = true;
}

id app_current_event(id, SEL) { return world().current_event.raw(); }

void app_activate(id self, SEL s, BOOL) { ++self_state<ApplicationState>(self, s).info.activate_calls; }

NSUInteger event_type_of(id self, SEL s) { return self_state<EventState>(self, s).type; }

// ---- timers ---------------------------------------------------------------------------

id timer_scheduled(id, SEL, NSTimeInterval interval, id target, SEL selector, id user_info, BOOL repeats) {
    auto& w = world();
    // The new timer's single reference passes to world().timers below. The caller gets a borrowed
    // pointer and must retain the timer to use it after invalidation.
    id timer = new_object("NSTimer");
    auto& t = self_state<TimerState>(timer, nullptr);
    // As on the platform, a non-positive interval means a tenth of a millisecond.
    t.interval = interval > 0.0 ? interval : 0.0001;
    // The target and user info are held until the timer is invalidated.
    t.target = hold(target);
    t.selector = selector;
    t.user_info = hold(user_info);
    t.repeats = repeats != no;
    // The first firing comes one interval after the current virtual time, not at once.
    t.next_fire = w.clock + t.interval;
    t.sequence = ++w.timer_sequence;
    w.timers.push_back(Strong::adopt(Object(timer)));  // the run loop's reference
    return timer;
}

// A run loop of no state: a fresh one each time, so none outlives a test.
id run_loop_current(id, SEL) { return autorelease(new_object("NSRunLoop")); }

// Every timer fires on the one virtual clock; the mode is only recorded.
void run_loop_add_timer(id, SEL, id timer, id mode) {
    // The timer is not put in the timers list here; scheduling has already done that. Other modes
    // leave no trace.
    if (string_value(mode) == "NSEventTrackingRunLoopMode") {
        self_state<TimerState>(timer, nullptr).fires_while_tracking = true;
    }
}

void timer_invalidate(id self, SEL s) {
    auto& t = self_state<TimerState>(self, s);
    if (!t.valid) {
        return;
    }
    // Cleared first, so an invalidate sent again while references are being dropped returns early.
    t.valid = false;
    // The list may hold the last reference, and self must outlive the rest of this function.
    Strong keep = hold(self);
    // Moved into locals so that the target and user info are released on return, once the timer is
    // already out of the list.
    Strong target = std::move(t.target);
    Strong info = std::move(t.user_info);
    auto& timers = world().timers;
    for (auto it = timers.begin(); it != timers.end(); ++it) {
        if (it->raw() == self) {
            timers.erase(it);
            // The erase has made the iterator invalid, so the loop must not advance it.
            break;
        }
    }
}

BOOL timer_is_valid(id self, SEL s) { return to_bool(self_state<TimerState>(self, s).valid); }
NSTimeInterval timer_interval(id self, SEL s) { return self_state<TimerState>(self, s).interval; }
id timer_user_info(id self, SEL s) { return self_state<TimerState>(self, s).user_info.raw(); }
void timer_fire(id self, SEL) { fire_timer(self); }

}  // namespace

// Shared by the run loop and the fire method. It does not look at the clock: a valid timer fires
// whenever this is called.
void fire_timer(id timer) {
    Strong keep = hold(timer);
    auto& t = self_state<TimerState>(timer, nullptr);
    if (!t.valid) {
        return;
    }
    ++t.fire_count;
    if (t.repeats) {
        // Moved on before the action runs, so an action that looks at the timers sees the next due
        // time. It counts from the due time, not from now: due 3.0 with interval 0.5 gives 3.5.
        t.next_fire += t.interval;
    }
    // The action may invalidate the timer, which empties t.target; this copy keeps the target
    // alive until the send returns.
    Strong target = t.target;
    {
        // The inner scope releases what the action autoreleased before a one-shot timer is
        // invalidated.
        ActionPool pool;
        send<void, id>(target.raw(), t.selector, timer);
    }
    // A one-shot timer is still valid during its own action. If the action has invalidated it
    // already, this second call does nothing.
    if (!t.repeats) {
        send<void>(timer, "invalidate");
    }
}

// Drops firings that came due while an action ran late, without leaving the timer's own rhythm.
// With interval 0.5, next_fire 10.5 and now 11.2, it steps to 11.0 and then 11.5. A firing due
// exactly at now is skipped too. The loop ends because scheduling makes the interval positive.
void skip_missed_firings(TimerState& t, double now) {
    if (!t.valid || !t.repeats) return;
    while (t.next_fire <= now) {
        t.next_fire += t.interval;
    }
}

void register_application_classes() {
    // NSObject must be registered by now, or standin_class ends the process. NSResponder is
    // likewise defined before NSApplication, which inherits from it.
    Class object = standin_class("NSObject");
    Class responder = define<State>("NSResponder", object, [](ClassBuilder&) {});
    define<ApplicationState>("NSApplication", responder, [](ClassBuilder& b) {
        b.class_method<id>("sharedApplication", &app_shared)
            .method<BOOL, NSInteger>("setActivationPolicy:", &app_set_policy)
            .method<NSInteger>("activationPolicy", &app_policy)
            .method<void>("run", &app_run)
            .method<void, id>("terminate:", &app_terminate)
            .method<id>("currentEvent", &app_current_event)
            .method<void, BOOL>("activateIgnoringOtherApps:", &app_activate);
    });
    define<EventState>("NSEvent", object, [](ClassBuilder& b) { b.method<NSUInteger>("type", &event_type_of); });
    define<TimerState>("NSTimer", object, [](ClassBuilder& b) {
        b.class_method<id, NSTimeInterval, id, SEL, id, BOOL>(
             "scheduledTimerWithTimeInterval:target:selector:userInfo:repeats:", &timer_scheduled)
            .method<void>("invalidate", &timer_invalidate)
            .method<BOOL>("isValid", &timer_is_valid)
            .method<NSTimeInterval>("timeInterval", &timer_interval)
            .method<id>("userInfo", &timer_user_info)
            .method<void>("fire", &timer_fire);
    });
    define<State>("NSRunLoop", object, [](ClassBuilder& b) {
        b.class_method<id>("currentRunLoop", &run_loop_current)
            .method<void, id, id>("addTimer:forMode:", &run_loop_add_timer);
    });
}

}  // namespace kuzo::appkit::standin
