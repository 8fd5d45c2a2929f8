// What the app makes of the engine's standard error: the one line the menu shows, and the
// file in the data folder that keeps the newest of it.

#include "tray/engine_errors.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/temp_home.hpp"

namespace kuzo::tray::test {
namespace {

namespace fs = std::filesystem;

TEST(EngineErrorMessage, TakesTheLastErrorWithItsCauses) {
    const struct Case {
        std::string said;
        std::string message;
    } cases[] = {
        {"", ""},
        {"SKIP /h/a: Permission denied (os error 13)\n", ""},
        {"Error: no room\n", "no room"},
        {"Error: Read /k.txt\n\nCaused by:\n    line 1: not an absolute path\n",
         "Read /k.txt: line 1: not an absolute path"},
        // Several causes are numbered in five columns, from 0.
        {"Error: a\n\nCaused by:\n    0: b\n    1: c\n", "a: b: c"},
        {"Error: a\n\nCaused by:\n    0: b\n    1: c\n    2: d\n    3: e\n    4: f\n    5: g\n    6: h\n    7: i\n"
         "    8: j\n    9: k\n   10: l\n",
         "a: b: c: d: e: f: g: h: i: j: k: l"},
        // An earlier run of words that only looks like an error, and a later real one.
        {"SKIP /h/Error: x: gone\nError: first\nSKIP /h/b: busy\nError: second\n", "second"},
        // What follows the block is not a cause.
        {"Error: a\n\nCaused by:\n    b\nbrew exited with exit status: 1\n", "a: b"},
        {"Error: a\n\nCaused by:\n    b\n    indented output of another program\n", "a: b"},
        {"Error: cut short", "cut short"},
    };
    for (const Case& c : cases) EXPECT_EQ(engine_error_message(c.said), c.message) << c.said;
}

TEST(MenuLineText, EscapesAndCutsInTheMiddle) {
    const struct Case {
        std::string text;
        std::size_t width;
        std::string shown;
    } cases[] = {
        {"short", 10, "short"},
        {"exactly10!", 10, "exactly10!"},
        {"0123456789abcdef", 10, "012…abcdef"},
        // Code points, not bytes: Cyrillic counts one each.
        {"абвгдежзийклмн", 7, "аб…клмн"},
        // A name cannot start a line of its own or hide as bytes that are no text.
        {"a\nb\tc", 20, "a\\x0Ab\\x09c"},
        {std::string("bad \xff byte"), 20, "bad \xEF\xBF\xBD byte"},
    };
    for (const Case& c : cases) EXPECT_EQ(menu_line_text(c.text, c.width), c.shown) << c.text;
}

class EngineErrorsFile : public kuzo::test::TempHome {
protected:
    fs::path file() const { return home() / "Library/Application Support/Kuzo-Cleaner" / engine_errors_file_name; }

    static void say(int fd, const std::string& text) {
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
};

TEST_F(EngineErrorsFile, KeepsTheNewestWholeLinesWithinTheBound) {
    auto errors = EngineErrors::open();
    ASSERT_TRUE(errors.has_value()) << errors.error().report();
    EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    std::string line(99, 'x');
    line += '\n';
    std::string lots;
    for (int i = 0; i < 12000; ++i) lots += line;  // 1.2 MB: past the bound for a run under way
    say(errors->fd(), lots);

    errors->bound();
    const auto bounded = fs::file_size(file());
    EXPECT_LE(bounded, engine_errors_kept);
    EXPECT_GT(bounded, engine_errors_kept - line.size());
    // The engine appends, so what it says next lands after what was kept.
    say(errors->fd(), "Error: the end\n");
    EXPECT_EQ(fs::file_size(file()), bounded + 15);

    const std::string kept = errors->finish();
    EXPECT_LE(kept.size(), engine_errors_kept);
    EXPECT_EQ(kept.size() % line.size(), 15u) << "whole lines only";
    EXPECT_TRUE(kept.ends_with(line + "Error: the end\n"));
    EXPECT_EQ(kuzo::test::read_text(file()), kept);
}

TEST_F(EngineErrorsFile, ANewRunStartsAnEmptyFileAndASmallOneStaysWhole) {
    kuzo::test::write_text(file(), "what an earlier run said\n");
    auto errors = EngineErrors::open();
    ASSERT_TRUE(errors.has_value());
    EXPECT_EQ(fs::file_size(file()), 0u);
    say(errors->fd(), "SKIP /h/a: busy\nError: x");
    errors->bound();
    EXPECT_EQ(errors->finish(), "SKIP /h/a: busy\nError: x");
    EXPECT_EQ(kuzo::test::read_text(file()), "SKIP /h/a: busy\nError: x");
}

}  // namespace
}  // namespace kuzo::tray::test
