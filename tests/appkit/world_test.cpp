#include "world_fixture.hpp"

namespace {

using namespace kuzo::appkit;
using namespace world_fixture;

TEST_F(World, RetainCountsDecideLifetimes) {
    {
        auto view = View::make(make_rect(0, 0, 10, 10));
        EXPECT_EQ(standin::retain_count(view.raw()), 1u);
        // Copying the owning handle takes a second reference to the same view, so the retain count
        // rises to 2 while the number of live views stays 1.
        auto copy = view;
        EXPECT_EQ(standin::retain_count(view.raw()), 2u);
        EXPECT_EQ(standin::live_count("NSView"), 1u);
    }
    EXPECT_EQ(standin::live_count("NSView"), 0u);

    auto window = Window::make(make_rect(0, 0, 200, 100), style_mask::borderless);
    EXPECT_EQ(standin::live_count("NSView"), 1u);  // the content view
    {
        auto child = Button::make(make_rect(0, 0, 50, 20));
        // The superview takes its own reference: 2 here is the handle plus the content view. When
        // the handle leaves its scope, the content view's reference alone keeps the button alive.
        window->content_view().add_subview(child.get());
        EXPECT_EQ(standin::retain_count(child.raw()), 2u);
    }
    EXPECT_EQ(standin::live_count("NSButton"), 1u);  // kept by its superview

    // Convenience constructors hand out autoreleased objects.
    TextField label = TextField::label("Готово");
    Color color = Color::calibrated(1, 0, 0, 1);
    window->content_view().add_subview(label);
    EXPECT_EQ(standin::live_count("NSColor"), 1u);
    // Draining drops the pool's references. The color has no other owner and goes, but the label
    // was added to the content view first and survives; drained before add_subview, it would be
    // gone too.
    standin::drain_autorelease_pool();
    EXPECT_EQ(standin::live_count("NSColor"), 0u);
    EXPECT_EQ(standin::live_count("NSTextField"), 1u);
    (void)color;

    // Dropping the last window reference takes the content view with it, and through that the
    // button and the label.
    window.reset();
    EXPECT_EQ(standin::live_count_total(), 1u);  // only the recorder
}

TEST_F(World, ClosingReleasesOnlyWindowsReleasedWhenClosed) {
    // detach hands the reference over without releasing it, which leaves it for close to consume.
    // An owning handle would release the window a second time when it left scope.
    Window kept = Window::make(make_rect(0, 0, 100, 100), style_mask::borderless).detach();
    kept.set_released_when_closed(false);
    Window released = Window::make(make_rect(0, 0, 100, 100), style_mask::borderless).detach();
    released.make_key_and_order_front();
    kept.order_front_regardless();
    // The list runs front to back: kept was ordered front last, so it comes first although it was
    // created first.
    EXPECT_EQ(standin::windows_on_screen(), (std::vector<id>{kept.get(), released.get()}));

    released.close();
    kept.close();
    EXPECT_EQ(standin::live_count("NSWindow"), 1u);
    EXPECT_TRUE(standin::windows_on_screen().empty());
    // Only kept may be asked about after closing. The other window was freed by its own close,
    // while this one lives until the explicit release below.
    EXPECT_TRUE(standin::window_info(kept.get()).closed);
    kept.release();
    EXPECT_EQ(standin::live_count("NSWindow"), 0u);
}

TEST_F(World, TitleBarCloseActsAsCloseOnClosableWindowsOnly) {
    constexpr NSUInteger closable = style_mask::titled | style_mask::closable;
    Window titled = Window::make(make_rect(0, 0, 100, 100), closable).detach();
    titled.make_key_and_order_front();
    Window borderless = Window::make(make_rect(0, 0, 100, 100), style_mask::borderless).detach();
    borderless.order_front_regardless();
    Window kept = Window::make(make_rect(0, 0, 100, 100), closable).detach();
    // With this off, a click on the close button hides the window and marks it closed but leaves
    // the detached reference, so its state can still be read and release is still owed.
    kept.set_released_when_closed(false);
    kept.order_front_regardless();

    EXPECT_FALSE(standin::click_close_button(borderless.get())) << "no title bar, no close button";
    EXPECT_TRUE(standin::window_info(borderless.get()).visible);
    EXPECT_TRUE(standin::click_close_button(kept.get()));
    EXPECT_TRUE(standin::window_info(kept.get()).closed);
    EXPECT_FALSE(standin::window_info(kept.get()).visible);
    // This click frees the window: three were live, two remain, and titled must not be used from
    // here on.
    EXPECT_TRUE(standin::click_close_button(titled.get()));
    EXPECT_EQ(standin::live_count("NSWindow"), 2u) << "released when closed, as by default";
    borderless.release();
    kept.release();
}

TEST_F(World, ReturnPressesTheKeyWindowsDefaultButton) {
    std::vector<id> defaults;
    // Builds two windows with the same layout. The buttons sit in a panel inside the content view,
    // so finding the one that answers a key means searching below the first level of views.
    auto make_window = [&] {
        auto window = Window::make(make_rect(0, 0, 300, 200), style_mask::titled);
        auto panel = View::make(make_rect(10, 10, 200, 100));
        for (const char* key : {"", "\r"}) {
            auto button = Button::make(make_rect(0, 0, 80, 30));
            button->set_target(recorder.raw());
            button->set_action("pressed:");
            button->set_key_equivalent(key);
            panel->add_subview(*button);
            // One entry per window, in the order of the make_window calls: defaults[0] belongs to
            // front and defaults[1] to back. The ids stay valid because the returned window keeps
            // its view tree alive.
            if (*key != '\0') defaults.push_back(button.raw());
        }
        window->content_view().add_subview(*panel);
        return window;
    };
    auto front = make_window();
    auto back = make_window();
    EXPECT_FALSE(standin::press_key_equivalent("\r")) << "no key window yet";
    // Puts the window on screen without making it key, so a matching button in a visible window is
    // not enough.
    back->order_front_regardless();
    EXPECT_FALSE(standin::press_key_equivalent("\r")) << "ordered front is not key";
    front->make_key_and_order_front();
    EXPECT_FALSE(standin::press_key_equivalent("x"));
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(standin::press_key_equivalent("\r"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].sender, defaults[0]) << "the front window's button with that key";
}

TEST_F(World, VirtualClockFiresTimersInTimeOrder) {
    Timer::schedule(0.32, recorder.raw(), sel("tick:"), nullptr, true);
    Timer fast = Timer::schedule(0.055, recorder.raw(), sel("tock:"), nullptr, true);
    Timer once = Timer::schedule(0.32, recorder.raw(), sel("once:"), nullptr, false);
    // The fixture's own reference plus one for each of the three timers.
    EXPECT_EQ(standin::retain_count(recorder.raw()), 4u);  // timers keep their target

    // Stops short of 0.32, so only the 0.055 timer has fired: its fifth firing is at 0.275 and its
    // sixth would be at 0.33.
    standin::advance(0.3);
    EXPECT_EQ(calls.size(), 5u);  // tock at 0.055 ... 0.275
    standin::advance(0.7);        // now 1.0

    std::vector<std::string> at_032;
    int ticks = 0, tocks = 0, onces = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (i > 0) {
            EXPECT_LE(calls[i - 1].time, calls[i].time) << "out of order at call " << i;
        }
        ticks += calls[i].action == "tick:";
        tocks += calls[i].action == "tock:";
        onces += calls[i].action == "once:";
        // Due times are floating-point values, so the match allows a tiny tolerance. The nearest
        // tock, at 0.33, is well outside it.
        if (std::abs(calls[i].time - 0.32) < 1e-9) {
            at_032.push_back(calls[i].action);
        }
    }
    EXPECT_EQ(ticks, 3);   // 0.32, 0.64, 0.96
    EXPECT_EQ(tocks, 18);  // 0.055 × 18 = 0.99
    EXPECT_EQ(onces, 1);
    // Same due time: the order they were scheduled in.
    EXPECT_EQ(at_032, (std::vector<std::string>{"tick:", "once:"}));
    // A timer passes itself as the sender of its action.
    EXPECT_EQ(calls.front().sender, fast.get());

    EXPECT_EQ(standin::timers().size(), 2u);  // the one-shot is gone
    (void)once;
    // Invalidating takes the timer off the schedule and lets go of its target. The recorder goes
    // from 4 references to 3 when the one-shot fires, and to 2 here.
    fast.invalidate();
    EXPECT_EQ(standin::timers().size(), 1u);
    EXPECT_EQ(standin::retain_count(recorder.raw()), 2u);
    standin::advance(1.0);
    EXPECT_EQ(tocks, 18);
    EXPECT_DOUBLE_EQ(standin::now(), 2.0);
}

// Ten seconds held up: each timer due fires once, at the late time, earliest due first, and the
// repeating ones go on from their next due time; one the first firing invalidates stays quiet.
TEST_F(World, LateClockFiresEachDueTimerOnce) {
    Timer slow = Timer::schedule(0.32, recorder.raw(), sel("tick:"), nullptr, true);
    Timer fast = Timer::schedule(0.055, recorder.raw(), sel("tock:"), nullptr, true);
    Timer once = Timer::schedule(0.5, recorder.raw(), sel("once:"), nullptr, false);
    Timer dropped = Timer::schedule(1.0, recorder.raw(), sel("dropped:"), nullptr, false);
    Timer::schedule(20, recorder.raw(), sel("later:"), nullptr, false);
    // Runs on the first firing, which is tock because 0.055 is the earliest due time. By then
    // dropped is overdue as well, so the clock must check again before each firing that a timer is
    // still valid.
    on_call = {[&](id) { dropped.invalidate(); }};

    standin::advance_late(10);
    std::vector<std::string> fired;
    for (const auto& call : calls) {
        fired.push_back(call.action);
        EXPECT_DOUBLE_EQ(call.time, 10.0) << call.action;
    }
    EXPECT_EQ(fired, (std::vector<std::string>{"tock:", "tick:", "once:"}));
    for (const auto& t : standin::timers()) {
        EXPECT_GT(t.next_fire, 10.0) << t.selector;
        // A repeating timer must be due within one interval after the late time, so tick falls in
        // (10, 10.32] with no backlog left. The timer set for 20 has not fired and is still
        // exactly 10 away.
        EXPECT_LE(t.next_fire, 10.0 + (t.selector == "later:" ? 10.0 : t.interval)) << t.selector;
    }
    EXPECT_EQ(standin::timers().size(), 3u) << "both one-shots are gone";
    (void)slow, (void)fast, (void)once;
}

TEST_F(World, TimerInvalidatedFromItsOwnActionStops) {
    Timer timer = Timer::schedule(0.1, recorder.raw(), sel("tick:"), nullptr, true);
    // The empty first entry lets the first firing pass, and the second cancels the timer through
    // the sender it is given. The rest of the second then adds no calls.
    on_call = {nullptr, [](id sender) { Timer(sender).invalidate(); }};
    standin::advance(1.0);
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_TRUE(standin::timers().empty());
    (void)timer;
}

TEST_F(World, RunFiresTimersInRealTimeUntilTerminate) {
    Application app = Application::shared();
    Timer::schedule(0.01, recorder.raw(), sel("tick:"), nullptr, true);
    // run blocks until something terminates the application, so the third firing has to do it; the
    // repeating timer would otherwise keep the loop going. No further firing may slip in after
    // terminate, hence exactly 3 calls.
    on_call = {nullptr, nullptr, [](id) { Application::shared().terminate(nullptr); }};
    app.run();
    EXPECT_EQ(calls.size(), 3u);
    EXPECT_EQ(standin::application().terminate_calls, 1);
    EXPECT_FALSE(standin::application().running);
}

}  // namespace
