// The stand-in world fixture: a target that records the actions it receives.

#pragma once

#include <gtest/gtest.h>

#include <cairo.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "appkit/objects.hpp"
#include "appkit/runtime.hpp"
#include "standin_fixture.hpp"

namespace world_fixture {

using namespace kuzo::appkit;

// A target that logs every action it receives with the sender and the time.
struct Call {
    std::string action;
    id sender = nullptr;
    double time = 0.0;
    NSUInteger event_type = 0;
    bool had_event = false;
};
inline std::vector<Call> calls;
inline std::vector<std::function<void(id)>> on_call;  // run after logging, by index of the call

inline void log_action(id, SEL s, id sender) {
    Event event = Application::shared().current_event();
    calls.push_back(Call{selector_name(s), sender, standin::now(), event.type(), static_cast<bool>(event)});
    if (calls.size() <= on_call.size() && on_call[calls.size() - 1]) {
        on_call[calls.size() - 1](sender);
    }
}

inline Class recorder_class() {
    static Class made = [] {
        ClassBuilder builder("kuzo_test::Recorder", cls("NSObject"));
        for (const char* name : {"tick:", "tock:", "once:", "clicked:", "chosen:", "pressed:", "stop:"}) {
            builder.method<void, id>(name, &log_action);
        }
        return builder.finish().value();
    }();
    return made;
}

class World : public StandinTest {
protected:
    void SetUp() override {
        StandinTest::SetUp();
        calls.clear();
        on_call.clear();
        recorder = Retained<Object>::adopt(Object(send<id>(recorder_class(), "new")));
    }
    void TearDown() override {
        recorder.reset();
        StandinTest::TearDown();
        EXPECT_EQ(standin::live_count_total(), 0u) << "a test left stand-in objects alive";
    }
    Retained<Object> recorder;
};

}  // namespace world_fixture
