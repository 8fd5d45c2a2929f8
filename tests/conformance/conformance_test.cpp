// The platform API list (appkit/api.def) against GNUstep as it runs here: every
// class and message the project uses exists with the listed types, unless it is on
// the Apple-only list, which holds nothing GNUstep has; every constant has the
// value that GNUstep's headers give it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "appkit/api.hpp"
#include "appkit/objects.hpp"
#include "conformance/header_values.h"

namespace kuzo::appkit {
namespace {

// GNUstep's classes autorelease as they start: give them a pool.
class PoolEnvironment : public ::testing::Environment {
public:
    // The pool is opened here, when the test run begins, so it is in place before the first lookup
    // of a class starts that class up.
    void SetUp() override { pool_.emplace(); }
    void TearDown() override { pool_.reset(); }

private:
    std::optional<AutoreleasePool> pool_;
};
// Google Test takes ownership of the environment, so nothing here deletes it. The variable exists
// to run the registration during static initialisation, before the tests start.
const auto* const pool_environment = ::testing::AddGlobalTestEnvironment(new PoolEnvironment);

std::string since(const MacosVersion& version) {
    return "macOS " + std::to_string(version.major) + "." + std::to_string(version.minor);
}

TEST(Conformance, EveryListedClassIsInGnustepUnlessAppleOnly) {
    for (const api::ClassEntry& entry : api::classes()) {
        const bool present = cls(entry.name) != nullptr;
        // The list is held to both ways: an Apple-only class that turns up is as much a failure as
        // a common one that is missing.
        if (entry.apple_only) {
            EXPECT_FALSE(present) << entry.name << " is on the Apple-only list (" << since(*entry.apple_only)
                                  << ") but GNUstep has it: move it to the common list";
        } else {
            EXPECT_TRUE(present) << "GNUstep has no class " << entry.name
                                 << "; it is not on the Apple-only list either";
        }
    }
}

TEST(Conformance, EveryListedMessageIsInGnustepWithItsTypesUnlessAppleOnly) {
    int checked = 0;
    for (const api::MessageEntry& entry : api::messages()) {
        const std::string what = api::describe(entry);
        Class c = cls(entry.class_name);
        Method method = nullptr;
        if (c != nullptr) {
            // Class methods live in the metaclass, which is what object_getClass gives for a
            // class. Looked up there, a class-side message is found by the same call as an
            // instance one, inherited methods included.
            Class where = entry.class_side ? object_getClass(as_id(c)) : c;
            method = class_getInstanceMethod(where, sel(entry.selector));
        }
        // A missing class leaves `method` null as well, so an Apple-only message of an Apple-only
        // class passes here.
        if (entry.apple_only) {
            EXPECT_EQ(method, nullptr) << what << " is on the Apple-only list (" << since(*entry.apple_only)
                                       << ") but GNUstep has it: move it to the common list";
            continue;
        }
        if (method == nullptr) {
            ADD_FAILURE() << "GNUstep has no " << what << "; it is not on the Apple-only list either";
            continue;
        }
        const char* types = method_getTypeEncoding(method);
        EXPECT_EQ(api::plain_types(types != nullptr ? types : ""), api::plain_types(entry.types))
            << what << ": GNUstep's types (left) differ from the list's";
        ++checked;
    }
    // Without this, an empty list, or one with nothing but Apple-only entries, would pass without
    // comparing any types.
    EXPECT_GT(checked, 0);
}

TEST(Conformance, EveryListedConstantHasGnustepsValue) {
    std::size_t count = 0;
    const KuzoHeaderValue* header = kuzo_header_values(&count);
    const auto constants = api::constants();
    // The loop reads both tables by one index, so a difference in length has to end the test
    // first.
    ASSERT_EQ(count, constants.size());
    for (std::size_t i = 0; i < count; ++i) {
        const api::ConstantEntry& entry = constants[i];
        // Both tables must be in the same order; going on after a mismatch would compare the
        // values of different constants.
        ASSERT_STREQ(header[i].header_name, entry.header_name);
        EXPECT_EQ(header[i].value, entry.gnustep_value)
            << entry.group << "::" << entry.name << " is " << entry.gnustep_value << " in the list and "
            << header[i].value << " as GNUstep's " << entry.header_name;
    }
    for (const api::StringConstantEntry& entry : api::string_constants()) {
        const char* value = kuzo_header_string(entry.header_name);
        ASSERT_NE(value, nullptr) << entry.header_name;
        EXPECT_STREQ(value, entry.value) << entry.name << " as GNUstep's " << entry.header_name;
    }
}

// The comparison itself: offsets and qualifiers go, struct names stay.
TEST(Conformance, PlainTypesDropOffsetsAndQualifiersOnly) {
    // The leading r (const) and the numbers 16, 0 and 8 go, which leaves the return type, self and
    // the selector.
    EXPECT_EQ(api::plain_types("r*16@0:8"), "*@:");
    EXPECT_EQ(api::plain_types("v48@0:8{_NSRect={_NSPoint=dd}{_NSSize=dd}}16"),
              "v@:{_NSRect={_NSPoint=dd}{_NSSize=dd}}");
    // Capital V is the oneway qualifier and goes; small v is the void return type and stays.
    EXPECT_EQ(api::plain_types("Vv16@0:8"), "v@:");
    EXPECT_NE(api::plain_types("v20@0:8I16"), api::plain_types("v24@0:8Q16"));
}

}  // namespace
}  // namespace kuzo::appkit
