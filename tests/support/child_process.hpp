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

// `in_child`, with the test acting at one moment inside the child: once the child has called
// `trace_from_here()`, `meanwhile` runs (in the test) while the child waits at the start of its
// first call that opens `path` (as given to the call). `interrupted` says whether it came to that.
// Linux only; elsewhere, and where the child cannot be traced, the report is a skip.
struct Interrupted {
    std::string report;
    bool interrupted = false;
};
Interrupted in_child_at_open(const std::function<std::string()>& body, const std::string& path,
                             const std::function<void()>& meanwhile);
void trace_from_here();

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
