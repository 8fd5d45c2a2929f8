// Every window drawn from the demo home, as kuzo-ui-preview --demo draws it:
// no text may need a glyph the font lacks, and no label or check box title
// may be wider than its frame by more than two points.

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "appkit/standin/testing.hpp"
#include "history/history_db.hpp"
#include "history/latest_result.hpp"
#include "support/child_process.hpp"
#include "support/stub_tools.hpp"
#include "support/temp_home.hpp"
#include "tools/ui-preview/demo_home.hpp"
#include "tools/ui-preview/preview.hpp"

namespace kuzo::preview {
namespace {

namespace standin = appkit::standin;

constexpr double overflow_allowance = 2.0;

std::string frame_text(const appkit::NSRect& r) {
    return fmt::format("({}, {}, {}, {})", r.origin.x, r.origin.y, r.size.width, r.size.height);
}

// What is wrong with one picture, one line each.
std::vector<std::string> faults(const Picture& picture) {
    std::vector<std::string> out;
    if (picture.stats.unknown_glyphs != 0) {
        out.push_back(fmt::format("{}: {} unknown glyphs", picture.name, picture.stats.unknown_glyphs));
    }
    for (const auto& text : picture.stats.texts) {
        if (!text.is_label && !text.is_check_box) continue;
        if (text.text_width > text.available_width + overflow_allowance) {
            out.push_back(fmt::format("{}: \"{}\" ({} at {}) is {:.1f} pt wide in {:.1f} pt", picture.name, text.text,
                                      text.class_name, frame_text(text.frame), text.text_width, text.available_width));
        }
    }
    return out;
}

// Reads a big-endian 32-bit number from the PNG header. The 8-byte signature and the IHDR chunk's
// length and type fill the first 16 bytes, so width is at 16 and height at 20. Bytes 00 00 04 60
// give 4 * 256 + 96 = 1120. `at` may be at most 20, as only 24 bytes are held.
std::uint32_t png_dimension(const fs::path& png, std::size_t at) {
    std::ifstream in(png, std::ios::binary);
    // Starts zeroed, so a missing or short file gives zeros for the bytes it lacks, which then
    // fail the size comparison.
    std::vector<unsigned char> bytes(24);
    in.read(reinterpret_cast<char*>(bytes.data()), 24);
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

// The menu's picture has the bundle's engine check the demo home: it finds the outside tools
// on a PATH of stand-ins that have none of them.
class WindowPictures : public test::TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        for (const char* name : {"which", "brew", "docker", "xcrun"}) stubs_.add_exit(name, 1);
        if (const char* path = std::getenv("PATH")) saved_path_ = path;
        ::setenv("PATH", stubs_.path_env().c_str(), 1);
    }
    void TearDown() override {
        if (saved_path_) {
            ::setenv("PATH", saved_path_->c_str(), 1);
        } else {
            ::unsetenv("PATH");
        }
        TempHome::TearDown();
    }
    PreviewSetup setup_for(const fs::path& home) const {
        return PreviewSetup{home, out_.path(), default_bundle(), 2.0};
    }
    test::TempDir out_;
    test::TempDir tools_;
    test::StubTools stubs_{tools_.path()};
    std::optional<std::string> saved_path_;
};

TEST_F(WindowPictures, DemoWindowsHaveEveryGlyphAndNoOverflowingText) {
    test::TempDir warning_home;
    test::TempDir held_home;
    const auto now = history::now_seconds();
    ASSERT_TRUE(make_demo_home(home(), now, DemoEnding::normal).has_value());
    ASSERT_TRUE(make_demo_home(warning_home.path(), now, DemoEnding::with_errors).has_value());
    ASSERT_TRUE(make_demo_home(held_home.path(), now, DemoEnding::held).has_value());

    struct Case {
        std::string_view name;
        std::string_view stem;
        fs::path home;
    };
    std::vector<Case> cases;
    for (const auto name : window_names) cases.push_back({name, name, home()});
    cases.push_back({"popup", "popup-warnings", warning_home.path()});
    // The held line and four buttons in the bottom row.
    cases.push_back({"popup", "popup-held", held_home.path()});

    std::vector<std::string> found;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stem));
        auto picture = draw_window(setup_for(c.home), c.name, c.stem);
        ASSERT_TRUE(picture.has_value()) << picture.error().report();
        EXPECT_EQ(picture->png, out_.path() / (std::string(c.stem) + ".png"));
        EXPECT_EQ(static_cast<int>(png_dimension(picture->png, 16)), picture->stats.width);
        EXPECT_EQ(static_cast<int>(png_dimension(picture->png, 20)), picture->stats.height);
        EXPECT_FALSE(test::read_text(picture->text).empty());
        // The launch picture is artwork only; every other window has texts to check.
        if (c.name != "launch") {
            EXPECT_GT(picture->stats.texts_drawn, 5);
        }
        if (c.name != "launch" && c.name != "menu") {
            EXPECT_FALSE(picture->stats.texts.empty());
        }
        for (auto& fault : faults(*picture)) found.push_back(std::move(fault));
    }
    std::string list;
    for (const auto& line : found) list += "\n  " + line;
    EXPECT_TRUE(found.empty()) << found.size() << " texts do not fit:" << list;
    EXPECT_FALSE(stubs_.calls().empty()) << "the menu's check asked no stand-in";
}

// WCAG's contrast ratio of two opaque colours.
double contrast(const appkit::Rgba& a, const appkit::Rgba& b) {
    const auto luminance = [](const appkit::Rgba& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.red) + 0.7152 * channel(c.green) + 0.0722 * channel(c.blue);
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Every push button's title reads against what is behind it and is centred in the
// button, with layers (a Mac) and without (GNUstep, where the theme's light bezel is
// behind the title).
TEST_F(WindowPictures, PushButtonTitlesAreCentredAndReadable) {
    ASSERT_TRUE(make_demo_home(home(), history::now_seconds(), DemoEnding::normal).has_value());
    int buttons = 0;
    for (const bool layers : {true, false}) {
        for (const auto name : {"popup", "statistics", "about", "settings"}) {
            SCOPED_TRACE(std::string(name) + (layers ? "" : ", without layers"));
            PreviewSetup setup = setup_for(home());
            setup.layers = layers;
            auto picture = draw_window(setup, name);
            ASSERT_TRUE(picture.has_value()) << picture.error().report();
            for (const auto& text : picture->stats.texts) {
                if (text.class_name != "NSButton" || text.is_check_box) continue;
                ++buttons;
                EXPECT_GE(contrast(text.color, text.backdrop), 4.5) << "\"" << text.text << "\"";
                // The room the button leaves its title lies between equal insets.
                const double inset = (text.frame.size.width - text.available_width) / 2;
                const double centred = inset + (text.available_width - text.text_width) / 2;
                EXPECT_NEAR(text.text_left, centred, 0.5) << "\"" << text.text << "\"";
            }
        }
    }
    // Two in the popup, one in the about window, two in the settings window, each way.
    EXPECT_EQ(buttons, 2 * 5);
}

// The view tree names what the windows show, and the pictures are at twice the size.
TEST_F(WindowPictures, TextsAndSizesComeFromTheAppsWindows) {
    ASSERT_TRUE(make_demo_home(home(), history::now_seconds(), DemoEnding::normal).has_value());
    auto popup = draw_window(setup_for(home()), "popup");
    ASSERT_TRUE(popup.has_value()) << popup.error().report();
    EXPECT_EQ(popup->stats.width, 2 * 560);
    EXPECT_EQ(popup->stats.height, 2 * 620);
    const std::string tree = test::read_text(popup->text);
    EXPECT_EQ(tree.rfind("NSWindow (", 0), 0u) << tree;
    EXPECT_NE(tree.find("\n  NSView (0, 0, 560, 620) layer background rgba(0.01, 0.04, 0.064, 0.985)"),
              std::string::npos)
        << tree;
    EXPECT_NE(tree.find("\"ОЧИСТКА ЗАВЕРШЕНА\" font 22 bold color rgba(1, 1, 1, 1)"), std::string::npos) << tree;
    EXPECT_NE(tree.find("image Kuzo-About.png"), std::string::npos) << tree;
    EXPECT_NE(tree.find("\"Закрыть\" color rgba(1, 1, 1, 1) state off action closeResultPopup:"), std::string::npos)
        << tree;

    // The settings document is drawn whole: the window grows to show all of it.
    auto settings = draw_window(setup_for(home()), "settings");
    ASSERT_TRUE(settings.has_value()) << settings.error().report();
    EXPECT_EQ(settings->stats.width, 2 * 720);
    EXPECT_GT(settings->stats.height, 2 * 1700);
    const std::string settings_tree = test::read_text(settings->text);
    EXPECT_NE(settings_tree.find("\"Корзина\" color rgba(1, 1, 1, 1) checkbox state on tag 1 action toggleSetting:"),
              std::string::npos)
        << settings_tree;
    EXPECT_NE(settings_tree.find("field tag 1001"), std::string::npos) << settings_tree;
}

TEST_F(WindowPictures, MissingHistoryOrUnreadableResultFails) {
    // An empty home: nothing to show in the popup or the statistics.
    auto popup = draw_window(setup_for(home()), "popup");
    // Both windows refuse to draw without data, each with its own message, rather than giving an
    // empty picture.
    ASSERT_FALSE(popup.has_value());
    EXPECT_NE(popup.error().report().find("no latest result"), std::string::npos) << popup.error().report();
    auto statistics = draw_window(setup_for(home()), "statistics");
    ASSERT_FALSE(statistics.has_value());
    EXPECT_NE(statistics.error().report().find("no history"), std::string::npos) << statistics.error().report();
    // A refused drawing must leave no picture behind that could pass for a result.
    EXPECT_FALSE(fs::exists(out_.path() / "popup.png"));

    const auto path = history::latest_result_path();
    ASSERT_TRUE(path.has_value());
    // Well-formed JSON with only an id, so the error has to come from the check for fields and not
    // from the parser.
    test::write_text(*path, "{\"id\": 1}");
    auto broken = draw_window(setup_for(home()), "popup");
    ASSERT_FALSE(broken.has_value());
    EXPECT_NE(broken.error().report().find("missing field"), std::string::npos) << broken.error().report();

    // A FIFO with no writer: the reader's refusal, not a read that waits for ever.
    fs::remove(*path);
    // The broken file is removed first because mkfifo fails when the path already exists.
    ASSERT_EQ(::mkfifo(path->c_str(), 0600), 0);
    const PreviewSetup setup = setup_for(home());
    EXPECT_EQ(test::in_child(
                  [&setup] {
                      // The child returns plain text: "drawn" if the window was wrongly accepted,
                      // otherwise the last cause, which must match in full and not just be
                      // contained in a report.
                      const auto fifo = draw_window(setup, "popup");
                      return fifo ? std::string("drawn") : fifo.error().causes().back();
                  },
                  20),
              "not a regular file");

    // An unknown window name is an error too, not a fallback to some other window.
    EXPECT_FALSE(draw_window(setup_for(home()), "toolbar").has_value());
}

}  // namespace
}  // namespace kuzo::preview
