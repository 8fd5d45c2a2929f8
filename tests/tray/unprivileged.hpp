#pragma once

// Root ignores permissions, so tests that need a folder it cannot write run
// their body in a forked child as "nobody". The body reports a text; ""
// means success, and a text starting with `skip_mark` means the machine
// cannot run the test.

#include <functional>
#include <string>

namespace kuzo::tray::test {

inline constexpr const char* skip_mark = "SKIP:";

// Runs `body` in a forked child, without root privileges when the test runs
// as root, and returns what it reported.
std::string run_unprivileged(const std::function<std::string()>& body);

}  // namespace kuzo::tray::test

#define EXPECT_UNPRIVILEGED_OK(report)                                         \
    do {                                                                       \
        const std::string r_ = (report);                                       \
        if (r_.starts_with(::kuzo::tray::test::skip_mark)) GTEST_SKIP() << r_; \
        EXPECT_EQ(r_, "");                                                     \
    } while (0)
