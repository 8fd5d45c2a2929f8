#pragma once

// Tests that must change process-wide state (descriptor limits, the user id) run
// their body in a forked child. The body reports a text: "" means success, and a
// text starting with `skip_mark` means the machine cannot run the test.

#include <functional>
#include <string>

namespace kuzo::test {

inline constexpr const char* skip_mark = "SKIP:";

// Runs `body` in a forked child and returns what it reported. With `guard_seconds`, a child
// still busy then is ended by SIGALRM, so a blocking call fails the test instead of hanging it.
std::string in_child(const std::function<std::string()>& body, unsigned guard_seconds = 0);

// The same, without root privileges when the test runs as root (root ignores
// permissions): the child becomes "nobody".
std::string run_unprivileged(const std::function<std::string()>& body);

}  // namespace kuzo::test

#define EXPECT_CHILD_OK(report)                                          \
    do {                                                                 \
        const std::string r_ = (report);                                 \
        if (r_.starts_with(::kuzo::test::skip_mark)) GTEST_SKIP() << r_; \
        EXPECT_EQ(r_, "");                                               \
    } while (0)
