// The about window through the stand-in: its slot, "Готово", Return and the title-bar close.

#include <gtest/gtest.h>

#include "tray/ui/about_window.hpp"
#include "tray_fixture.hpp"

namespace kuzo::tray::test {
namespace {

using standin::ViewKind;

class AboutWindow : public TrayTest {
protected:
    void SetUp() override {
        TrayTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only, so without this check
        // the app would start on a half-prepared fixture.
        if (HasFatalFailure()) return;
        start_app_past_launch();
    }

    id open() {
        choose("О программе");
        EXPECT_TRUE(controller().about_window().window());
        // ASSERT cannot be used in a function that returns a value, so a missing window is
        // recorded by the EXPECT above and handed back as null.
        return !controller().about_window().window() ? nullptr : controller().about_window().window().raw();
    }

    // Found by its caption, so a renamed button gives null here.
    static const standin::ViewInfo* done_button(const standin::WindowInfo& w) {
        return standin::find_view_with_text(w.content, "Готово");
    }
};

TEST_F(AboutWindow, ShowsTheProductAndIsKey) {
    const auto w = standin::window_info(open());
    EXPECT_EQ(w.title, "KUZO Cleaner");
    EXPECT_EQ(w.style_mask, 32771u);
    EXPECT_TRUE(w.visible);
    EXPECT_TRUE(w.key);
    EXPECT_EQ(standin::application().activate_calls, 1);
    for (const char* text : {"KUZO CLEANER", "Deep macOS Cleanup", "VERSION 0.3.0", "Local-first · SQLite history"}) {
        EXPECT_NE(standin::find_view_with_text(w.content, text), nullptr) << text;
    }
    // Return reaches the button through its key equivalent, and a press reaches the controller
    // through the action and target, so all three are checked.
    const auto* done = done_button(w);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->key_equivalent, "\r");
    EXPECT_EQ(done->action, "closeAbout:");
    EXPECT_EQ(done->target, app_->controller.raw());
    EXPECT_EQ(standin::find_views(w.content, ViewKind::image_view).size(), 1u);
}

TEST_F(AboutWindow, OpeningTwiceLeavesOneWindow) {
    const id first = open();
    const id second = open();
    EXPECT_EQ(first, second);
    EXPECT_EQ(standin::windows_on_screen(), std::vector<id>{first});
    // The second open adds no window but still activates the application again, so the count goes
    // from 1 to 2.
    EXPECT_EQ(standin::application().activate_calls, 2);
}

TEST_F(AboutWindow, DoneAndReturnCloseItAndTheNextOpenBuildsANewOne) {
    for (const bool by_return : {false, true}) {
        SCOPED_TRACE(by_return ? "Return" : "Готово");
        // On the second pass this gets the window that the last line of the first pass left open,
        // so Return is tried on a rebuilt window.
        const id window = open();
        // Without this reference the closed window could be freed, and reading its state below
        // would touch a dead object. Keeping it alive also stops a new window from taking the same
        // address, which would break the final comparison.
        const auto keep = appkit::Retained<appkit::Object>::retain(appkit::Object(window));  // to look at it after
        const auto before = standin::window_info(window);
        if (by_return) {
            ASSERT_TRUE(standin::press_key_equivalent("\r"));
        } else {
            ASSERT_TRUE(standin::press_button(done_button(before)->view));
        }
        // The controller has let go of its window, which is why the next open has to build
        // another.
        EXPECT_FALSE(controller().about_window().window());
        const auto after = standin::window_info(window);
        EXPECT_FALSE(after.visible);
        EXPECT_EQ(after.order_out_calls, 1);
        EXPECT_EQ(after.close_calls, 1);
        EXPECT_NE(open(), window) << "built anew";
    }
}

// Unlike the button, the title-bar close leaves the controller holding its window, hidden, and the
// next open shows that same object and makes it key again.
TEST_F(AboutWindow, ATitleBarCloseKeepsTheSameWindowForTheNextOpen) {
    const id window = open();
    ASSERT_TRUE(standin::click_close_button(window));
    EXPECT_FALSE(standin::window_info(window).visible);
    EXPECT_TRUE(controller().about_window().window());
    EXPECT_FALSE(standin::press_key_equivalent("\r")) << "Return goes to no window once it is closed";
    EXPECT_EQ(open(), window);
    EXPECT_TRUE(standin::window_info(window).key);
}

}  // namespace
}  // namespace kuzo::tray::test
