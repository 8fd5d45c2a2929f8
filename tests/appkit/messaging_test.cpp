/*
 * Builds Objective-C classes at run time with ClassBuilder, sends them messages through the typed
 * send<> template and compares what arrived with what was sent. The probe's plain functions either
 * answer directly or write into the shared `received`, which the tests read back. The controller
 * functions instead find their state through `built_controller` and `fields_offset`, so both must
 * be set before the first instance is made. The rest covers nil receivers, string conversion, the
 * errors that finish reports, root classes and the abort on an unknown selector.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "appkit/objects.hpp"
#include "appkit/runtime.hpp"
#include "standin_fixture.hpp"

namespace {

using namespace kuzo::appkit;

// What the probe's methods received, read back by the tests.
struct Received {
    NSInteger integer = 0;
    NSUInteger unsigned_integer = 0;
    double real = 0.0;
    BOOL flag = no;
    NSRect rect;
    SEL selector = nullptr;
    id object = nullptr;
    long long wide = 0;
};
// Shared by the tests and not cleared by the fixture, so a test that relies on a starting value
// must reset it first.
Received received;

void take_integer(id, SEL, NSInteger value) { received.integer = value; }
void take_mixed(id, SEL, NSUInteger u, double d, BOOL b, NSRect r, SEL s, id o, long long q) {
    // Filled by position, so the fields of Received must keep the order of these parameters, with
    // `integer` first and set to 0.
    received = Received{0, u, d, b, r, s, o, q};
}
// Each side moves out by `by`, so the size grows by twice that: (1.5, -2, 30, 40) by 1 gives (0.5,
// -3, 32, 42).
NSRect grow(id, SEL, NSRect r, CGFloat by) {
    return make_rect(r.origin.x - by, r.origin.y - by, r.size.width + 2 * by, r.size.height + 2 * by);
}
NSPoint mid(id, SEL, NSRect r) { return NSPoint{r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2}; }
double half(id, SEL, double value) { return value / 2; }
BOOL is_positive(id, SEL, NSInteger value) { return to_bool(value > 0); }

// The static registers the class once per process; a second registration under the same name would
// be refused. If building fails, this answers null, and "new" sent to null gives a null probe that
// stops the test.
Class probe_class() {
    static Class made = [] {
        auto built = ClassBuilder("kuzo_test::Probe0.3.0", cls("NSObject"))
                         .method<void, NSInteger>("takeInteger:", &take_integer)
                         .method<void, NSUInteger, double, BOOL, NSRect, SEL, id, long long>(
                             "takeUnsigned:real:flag:rect:selector:object:wide:", &take_mixed)
                         .method<NSRect, NSRect, CGFloat>("grow:by:", &grow)
                         .method<NSPoint, NSRect>("mid:", &mid)
                         .method<double, double>("half:", &half)
                         .method<BOOL, NSInteger>("isPositive:", &is_positive)
                         .finish();
        EXPECT_TRUE(built.has_value()) << built.error().message();
        return built.value_or(nullptr);
    }();
    return made;
}

using Messaging = StandinTest;

TEST_F(Messaging, ArgumentsAndResultsArriveWithTheirExactTypes) {
    id probe = send<id>(probe_class(), "new");
    ASSERT_NE(probe, nullptr);

    // The last two values do not fit in 32 bits, so a shortened argument would show up as 0.
    for (NSInteger value : {NSInteger{1}, NSInteger{-1}, NSInteger{1} << 40, NSInteger{INT64_MIN}}) {
        send<void, NSInteger>(probe, "takeInteger:", value);
        EXPECT_EQ(received.integer, value);
    }

    const NSRect rect = make_rect(1.5, -2, 30, 40);
    // Integers, a double, a struct and pointers travel in one call, so a wrong type for one of
    // them could also misplace its neighbours.
    send<void, NSUInteger, double, BOOL, NSRect, SEL, id, long long>(
        probe, "takeUnsigned:real:flag:rect:selector:object:wide:", ~NSUInteger{0}, 0.1, yes, rect, sel("x:"), probe,
        -(1LL << 50));
    EXPECT_EQ(received.unsigned_integer, ~NSUInteger{0});
    EXPECT_EQ(received.real, 0.1);
    EXPECT_EQ(received.flag, yes);
    EXPECT_EQ(received.rect, rect);
    EXPECT_EQ(selector_name(received.selector), "x:");
    EXPECT_EQ(received.object, probe);
    EXPECT_EQ(received.wide, -(1LL << 50));

    // The extra parentheses keep the commas of the template arguments from splitting the macro's
    // arguments.
    EXPECT_EQ((send<NSRect, NSRect, CGFloat>(probe, "grow:by:", rect, 1)), make_rect(0.5, -3, 32, 42));
    EXPECT_EQ((send<NSPoint, NSRect>(probe, "mid:", rect)), (NSPoint{16.5, 18}));
    EXPECT_EQ((send<double, double>(probe, "half:", 0.5)), 0.25);
    // The low 32 bits of 1 << 33 are all zero, so a value cut to 32 bits would answer no.
    EXPECT_EQ((send<BOOL, NSInteger>(probe, "isPositive:", 1LL << 33)), yes);
    EXPECT_EQ((send<BOOL, NSInteger>(probe, "isPositive:", -5)), no);
    // Balances the reference that "new" handed over.
    send<void>(probe, "release");
}

TEST_F(Messaging, MessagesToNilDoNothingAndAnswerZero) {
    id nothing = nullptr;
    // Cleared because an earlier test may have left a value; the 0 below then proves that the 7
    // reached no method.
    received = Received{};
    send<void, NSInteger>(nothing, "takeInteger:", 7);
    EXPECT_EQ(received.integer, 0);
    EXPECT_EQ(send<NSInteger>(nothing, "tag"), 0);
    EXPECT_EQ(send<id>(nothing, "window"), nullptr);
    EXPECT_EQ(send<NSRect>(nothing, "frame"), NSRect{});
    EXPECT_EQ(send<double>(nothing, "doubleValue"), 0.0);
    // A default-constructed wrapper holds nil, so its calls must give the same zero answers as a
    // bare send.
    EXPECT_FALSE(Button().window());
    EXPECT_EQ(Button().tag(), 0);
    // An absent menu must not report an item as present at index 0.
    EXPECT_EQ(Menu().index_of_item(MenuItem()), -1);
}

TEST_F(Messaging, StringsRoundTripUtf8AndCountUtf16Units) {
    auto text = String::make("Статистика… 🧹");
    EXPECT_EQ(text->utf8(), "Статистика… 🧹");
    // Ten letters, the ellipsis, the space and two units for the broom make 14.
    EXPECT_EQ(text->length(), 14u);  // the broom is two UTF-16 units
    // The byte 0xff cannot occur in UTF-8 and comes back as U+FFFD, three bytes long. The literal
    // is split because b is a hex digit and would otherwise be read as part of the escape.
    auto broken =
        String::make(std::string("a\xff"
                                 "b"));
    EXPECT_EQ(broken->utf8(),
              "a\xEF\xBF\xBD"
              "b");
}

// ---- class building ------------------------------------------------------------

struct ControllerFields {
    std::int64_t counter = 0;
};
// Byte offset of the "fields" ivar, known once the class is finished. While it is still 0 it would
// point at the object's class pointer.
std::ptrdiff_t fields_offset = 0;
int inits = 0;
int deallocs = 0;
// Tells send_super which class the running method belongs to, so that the search goes on above it
// and does not find the same method again.
Class built_controller = nullptr;

// The superclass may answer nil or another object, so its result replaces `self`, and the fields
// are allocated only for a real object.
id controller_init(id self, SEL s) {
    self = send_super<id>(self, built_controller, s);
    if (self != nullptr) {
        ++inits;
        ivar_at<ControllerFields*>(self, fields_offset) = new ControllerFields();
    }
    return self;
}
void controller_dealloc(id self, SEL s) {
    ++deallocs;
    // Must come before the super call, which frees the object and the ivar holding this pointer.
    delete ivar_at<ControllerFields*>(self, fields_offset);
    send_super<void>(self, built_controller, s);
}
void controller_bump(id self, SEL, id) { ++ivar_at<ControllerFields*>(self, fields_offset)->counter; }
std::int64_t controller_counter(id self, SEL) { return ivar_at<ControllerFields*>(self, fields_offset)->counter; }

using ClassBuilding = StandinTest;

TEST_F(ClassBuilding, ControllerLikeClassWithIvarsMethodsAndProtocol) {
    // A registered class outlives the test, so a repeated run in the same process reuses it
    // instead of failing on the taken name.
    if (built_controller == nullptr) {
        auto built = ClassBuilder("kuzo_cleaner_tray::Controller0.3.0", cls("NSObject"))
                         .ivar<ControllerFields*>("fields")
                         .ivar<std::int64_t>("spare")
                         .method<id>("init", &controller_init)
                         .method<void>("dealloc", &controller_dealloc)
                         .method<void, id>("bump:", &controller_bump)
                         .method<std::int64_t>("counter", &controller_counter)
                         .protocol("NSObject")
                         .finish();
        ASSERT_TRUE(built.has_value()) << built.error().message();
        built_controller = *built;
        fields_offset = ivar_offset(built_controller, "fields").value();
    }
    EXPECT_EQ(cls("kuzo_cleaner_tray::Controller0.3.0"), built_controller);
    EXPECT_EQ(class_getSuperclass(built_controller), cls("NSObject"));
    EXPECT_TRUE(class_conformsToProtocol(built_controller, objc_getProtocol("NSObject")));
    EXPECT_GE(fields_offset, static_cast<std::ptrdiff_t>(sizeof(Class)));
    EXPECT_NE(ivar_offset(built_controller, "spare").value(), fields_offset);
    EXPECT_FALSE(ivar_offset(built_controller, "missing").has_value());

    // The counters are globals that no fixture resets.
    inits = deallocs = 0;
    id controller = send<id>(send<id>(built_controller, "alloc"), "init");
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(class_name(controller), "kuzo_cleaner_tray::Controller0.3.0");
    EXPECT_EQ(inits, 1);
    send<void, id>(controller, "bump:", nullptr);
    send<void, id>(controller, "bump:", controller);
    EXPECT_EQ(send<std::int64_t>(controller, "counter"), 2);
    EXPECT_TRUE(responds_to(controller, sel("bump:")));
    // The colon is part of a selector's name, so "bump" is a different message.
    EXPECT_FALSE(responds_to(controller, sel("bump")));
    EXPECT_EQ(standin::live_count("kuzo_cleaner_tray::Controller0.3.0"), 1u);

    // Drops the only reference, from alloc, so controller_dealloc runs and hands on to NSObject's
    // dealloc.
    send<void>(controller, "release");
    EXPECT_EQ(deallocs, 1);
    EXPECT_EQ(standin::live_count("kuzo_cleaner_tray::Controller0.3.0"), 0u);
}

TEST_F(ClassBuilding, FailuresAreReportedByFinish) {
    // The builder keeps the failure until finish, so a chain of calls needs a single check at its
    // end.
    auto taken = ClassBuilder("NSView", cls("NSObject")).finish();
    ASSERT_FALSE(taken.has_value());
    EXPECT_EQ(taken.error().message(), "class NSView is already registered");

    auto no_protocol = ClassBuilder("kuzo_test::NoProtocol", cls("NSObject")).protocol("KuzoMissing").finish();
    ASSERT_FALSE(no_protocol.has_value());
    EXPECT_EQ(no_protocol.error().message(), "no protocol named KuzoMissing");
    // The failed pair was disposed of, so the name is free again.
    EXPECT_EQ(cls("kuzo_test::NoProtocol"), nullptr);
    EXPECT_TRUE(ClassBuilder("kuzo_test::NoProtocol", cls("NSObject")).finish().has_value());

    auto twice = ClassBuilder("kuzo_test::Twice", cls("NSObject"))
                     .method<void>("dealloc", &controller_dealloc)
                     .method<void>("dealloc", &controller_dealloc)
                     .finish();
    ASSERT_FALSE(twice.has_value());
    EXPECT_EQ(twice.error().message(), "cannot add method -dealloc to kuzo_test::Twice");
}

TEST_F(ClassBuilding, RootClassKeepsItsClassPointerApartFromItsIvars) {
    // With no superclass there is no inherited class pointer, so "isa" must exist although only
    // "value" is declared here.
    auto built = ClassBuilder("kuzo_test::Root", nullptr).ivar<std::int64_t>("value").finish();
    ASSERT_TRUE(built.has_value()) << built.error().message();
    const auto offset = ivar_offset(*built, "value").value();
    EXPECT_EQ(ivar_offset(*built, "isa").value(), 0);
    EXPECT_GE(offset, static_cast<std::ptrdiff_t>(sizeof(Class)));

    // A root class inherits no alloc or release, so the runtime's own functions create and dispose
    // of the object.
    id object = class_createInstance(*built, 0);
    // Sets every bit of the ivar; if it overlapped the class pointer, object_getClass below would
    // no longer answer the class.
    ivar_at<std::int64_t>(object, offset) = -1;
    EXPECT_EQ(object_getClass(object), *built);
    object_dispose(object);
}

using ForwardingTrap = StandinTest;

TEST_F(ForwardingTrap, UnknownSelectorNamesClassAndSelectorThenAborts) {
    // This style starts the test binary afresh for each death check instead of going on in a
    // forked copy.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto view = View::make(make_rect(0, 0, 10, 10));
    // The pattern is a regular expression, hence the escaped brackets. A leading - marks an
    // instance method and + a class method.
    EXPECT_DEATH((send<void, NSInteger>(view.raw(), "setBlinkRate:", 3)), "-\\[NSView setBlinkRate:\\]");
    EXPECT_DEATH(send<id>(cls("NSColor"), "chartreuseColor"), "\\+\\[NSColor chartreuseColor\\]");
}

}  // namespace
