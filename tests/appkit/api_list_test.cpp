// The stand-in answers only what the platform API list names, with the list's types;
// what it already answers is checked as it registers.

#include <gtest/gtest.h>

#include <string>

#include "appkit/api.hpp"
#include "appkit/standin/classes.hpp"
#include "standin_fixture.hpp"

namespace kuzo::appkit {
namespace {

void ignore(id, SEL, BOOL) {}
void ignore_rect(id, SEL, NSRect) {}
void ignore_double(id, SEL, double) {}

// A class of the test's own under the stand-in's NSView, held to the stand-in's rule.
Result<Class> probe(const char* name, void (*define)(ClassBuilder&)) {
    start_platform();
    ClassBuilder builder(name, cls("NSView"));
    builder.method_rule(&standin::listed_method);
    define(builder);
    return builder.finish();
}

TEST(StandinApiList, AcceptsListedMessagesOfTheClassOrItsAncestors) {
    // setFrame: is NSView's; setWantsLayer: is on the Apple-only list; both are inherited.
    const auto made = probe("KuzoListProbeA", [](ClassBuilder& b) {
        b.method<void, NSRect>("setFrame:", &ignore_rect).method<void, BOOL>("setWantsLayer:", &ignore);
    });
    EXPECT_TRUE(made.has_value()) << made.error().message();
}

TEST(StandinApiList, RefusesAMessageOnNeitherList) {
    const auto made = probe("KuzoListProbeB", [](ClassBuilder& b) { b.method<void, BOOL>("setGlowing:", &ignore); });
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error().message(),
              "the stand-in may not answer -[KuzoListProbeB setGlowing:]: it is on neither list of appkit/api.def");
}

TEST(StandinApiList, RefusesAMessageOfASubclassOnly) {
    // setTitle: is NSButton's and NSWindow's, never a plain view's.
    const auto made = probe("KuzoListProbeC", [](ClassBuilder& b) { b.method<void, BOOL>("setTitle:", &ignore); });
    EXPECT_FALSE(made.has_value());
}

TEST(StandinApiList, RefusesOtherTypesThanTheListGives) {
    const auto made =
        probe("KuzoListProbeD", [](ClassBuilder& b) { b.method<void, double>("setWantsLayer:", &ignore_double); });
    ASSERT_FALSE(made.has_value());
    EXPECT_NE(made.error().message().find("has the types v@:d"), std::string::npos) << made.error().message();
}

TEST(StandinApiListDeathTest, RefusesAClassOnNeitherList) {
    start_platform();
    EXPECT_DEATH(standin::require_listed_class("NSGlowView"), "may not define the class NSGlowView");
}

// Every list entry is well formed: a listed class, and Apple-only entries say since when.
TEST(ApiList, EveryMessageNamesAListedClass) {
    for (const api::MessageEntry& entry : api::messages()) {
        bool listed = false;
        for (const api::ClassEntry& c : api::classes()) listed = listed || std::string_view(c.name) == entry.class_name;
        EXPECT_TRUE(listed) << api::describe(entry);
        if (entry.apple_only) {
            EXPECT_GE(entry.apple_only->major, 10) << api::describe(entry);
        }
    }
}

}  // namespace
}  // namespace kuzo::appkit
