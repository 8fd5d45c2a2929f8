// "Запускать при входе": through a LaunchAgent in a temporary home where the system
// has no login-item service (as here), and through the service where it answers.

#include <gtest/gtest.h>
#include <objc/runtime.h>
#include <sys/stat.h>

#include <string>

#include "appkit/runtime.hpp"
#include "tray/app_paths.hpp"
#include "tray/login_item.hpp"
#include "tray_fixture.hpp"

namespace kuzo::tray::test {
namespace {

class LoginItemMenu : public TrayTest {
protected:
    fs::path agent() const { return home() / "Library/LaunchAgents/app.kuzo.cleaner.plist"; }

    // What the menu shows when it is opened.
    appkit::NSInteger shown_state() {
        EXPECT_TRUE(standin::click_status_button(appkit::event_type::left_mouse_down));
        for (const auto& item : standin::menu_info(controller().status().menu().raw()).items) {
            if (item.title == login_item_title) return item.state;
        }
        ADD_FAILURE() << "no login item in the menu";
        return -1;
    }
};

TEST_F(LoginItemMenu, TickingWritesAnAgentNamingTheAppAndUntickingRemovesIt) {
    start_app_past_launch();
    EXPECT_EQ(LoginItem::mechanism(), LoginItem::Mechanism::launch_agent);
    EXPECT_EQ(shown_state(), 0);

    choose("Запускать при входе");
    ASSERT_TRUE(fs::is_regular_file(agent()));
    const std::string text = kuzo::test::read_text(agent());
    EXPECT_EQ(text, launch_agent_text(bundle_executable()));
    EXPECT_NE(text.find("<string>" + bundle_executable().string() + "</string>"), std::string::npos);
    EXPECT_NE(text.find("<key>RunAtLoad</key>\n  <true/>"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(agent().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(std::distance(fs::directory_iterator(agent().parent_path()), fs::directory_iterator()), 1)
        << "a temporary file was left beside the agent";
    EXPECT_EQ(shown_state(), 1);

    choose("Запускать при входе");
    EXPECT_FALSE(fs::exists(agent()));
    EXPECT_EQ(shown_state(), 0);
}

// The mark follows the file as it is when the menu opens, not what the app last did.
TEST_F(LoginItemMenu, TheMarkIsReadBackEachTime) {
    start_app_past_launch();
    fs::create_directories(agent().parent_path());
    kuzo::test::write_text(agent(), launch_agent_text(bundle_executable()));
    EXPECT_EQ(shown_state(), 1);
    fs::remove(agent());
    EXPECT_EQ(shown_state(), 0);
    // Another copy of the app is not this one.
    kuzo::test::write_text(agent(), launch_agent_text("/Applications/Other.app/Contents/MacOS/kuzo-cleaner-tray"));
    EXPECT_EQ(shown_state(), 0);
    // Ticking then makes it ours.
    choose("Запускать при входе");
    EXPECT_EQ(kuzo::test::read_text(agent()), launch_agent_text(bundle_executable()));
    EXPECT_EQ(shown_state(), 1);
}

TEST(LaunchAgentText, EscapesThePath) {
    const std::string text = launch_agent_text("/Users/a&b/<x>.app/Contents/MacOS/kuzo-cleaner-tray");
    EXPECT_NE(text.find("<string>/Users/a&amp;b/&lt;x&gt;.app/Contents/MacOS/kuzo-cleaner-tray</string>"),
              std::string::npos);
    EXPECT_NE(text.find("<string>app.kuzo.cleaner</string>"), std::string::npos);
}

// A stand-in for the system's service: registered in the runtime by this test only, and
// answering only while `present` (the class cannot be removed again).
struct FakeService {
    static inline bool present = false;
    static inline appkit::NSInteger status = 0;
    static inline int registrations = 0, unregistrations = 0;
    static inline id instance = nullptr;

    static id main_app_service(id, SEL) { return present ? instance : nullptr; }
    static appkit::NSInteger get_status(id, SEL) { return status; }
    static appkit::BOOL do_register(id, SEL, void*) {
        ++registrations;
        status = 1;
        return appkit::yes;
    }
    static appkit::BOOL do_unregister(id, SEL, void*) {
        ++unregistrations;
        status = 0;
        return appkit::yes;
    }

    static void install() {
        if (objc_getClass("SMAppService") != nullptr) return;
        auto built = appkit::ClassBuilder("SMAppService", appkit::cls("NSObject"))
                         .class_method<id>("mainAppService", &main_app_service)
                         .method<appkit::NSInteger>("status", &get_status)
                         .method<appkit::BOOL, void*>("registerAndReturnError:", &do_register)
                         .method<appkit::BOOL, void*>("unregisterAndReturnError:", &do_unregister)
                         .finish();
        ASSERT_TRUE(built.has_value());
        Class c = *built;
        instance = class_createInstance(c, 0);
    }
};

TEST_F(LoginItemMenu, WhereTheSystemServiceAnswersItIsUsedAndNoAgentIsWritten) {
    FakeService::install();
    FakeService::present = true;
    FakeService::status = 0;
    start_app_past_launch();
    EXPECT_EQ(LoginItem::mechanism(), LoginItem::Mechanism::app_service);
    EXPECT_EQ(shown_state(), 0);

    choose("Запускать при входе");
    EXPECT_EQ(FakeService::registrations, 1);
    EXPECT_EQ(shown_state(), 1);
    // Turned off in System Settings: the menu follows.
    FakeService::status = 0;
    EXPECT_EQ(shown_state(), 0);
    choose("Запускать при входе");
    EXPECT_EQ(FakeService::registrations, 2);
    choose("Запускать при входе");
    EXPECT_EQ(FakeService::unregistrations, 1);
    EXPECT_EQ(shown_state(), 0);
    EXPECT_FALSE(fs::exists(agent()));
    FakeService::present = false;
    EXPECT_EQ(LoginItem::mechanism(), LoginItem::Mechanism::launch_agent);
}

}  // namespace
}  // namespace kuzo::tray::test
