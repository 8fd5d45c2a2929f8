#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "common/error.hpp"
#include "common/home.hpp"
#include "common/saturating.hpp"
#include "common/utf8.hpp"
#include "support/temp_home.hpp"

namespace kuzo {
namespace {

// The failed call is kept beside the text, never in it.
TEST(Error, OsErrorReadsLikeTheSystemMessage) {
    const Error missing = Error::os(ENOENT, "openat");
    EXPECT_EQ(missing.report(), "No such file or directory (os error 2)");
    EXPECT_EQ(missing.failed_call(), "openat");
    EXPECT_EQ(missing.database_code(), 0);
}

// Context names the step; what failed below it stays what a caller tests.
TEST(Error, KindAndErrnoHoldThroughContext) {
    const Error denied = Error::os(EACCES, "open").context("open /h/x").context("measure /h");
    EXPECT_EQ(denied.kind(), ErrorKind::os);
    EXPECT_EQ(denied.os_error(), EACCES);
    EXPECT_EQ(denied.failed_call(), "open");
    const Error locked = Error::database("database is locked", 5).context("read the history");
    EXPECT_EQ(locked.kind(), ErrorKind::database);
    EXPECT_EQ(locked.database_code(), 5);
    EXPECT_EQ(locked.os_error(), 0);
    EXPECT_EQ(locked.report(), "read the history\n\nCaused by:\n    database is locked");
    const Error link = Error("symlink refused", ErrorKind::symlink_refused).context("remove /h/l");
    EXPECT_EQ(link.kind(), ErrorKind::symlink_refused);
    EXPECT_EQ(link.os_error(), 0);
    EXPECT_EQ(Error("plain").kind(), ErrorKind::other);
    EXPECT_NE(Error("same text", ErrorKind::busy), Error("same text"));
}

TEST(Error, ReportListsOneCauseIndentedAndManyNumbered) {
    const Error one = Error("disk I/O error").context("open /h/history.sqlite3");
    EXPECT_EQ(one.report(), "open /h/history.sqlite3\n\nCaused by:\n    disk I/O error");

    // Each context call wraps the error built so far, so the last one added becomes the headline
    // and the numbering runs inwards from 0, with the root cause at the end.
    const Error two = Error("root").context("middle").context("top");
    EXPECT_EQ(two.report(), "top\n\nCaused by:\n    0: middle\n    1: root");
    EXPECT_EQ(Error("plain").report(), "plain");
}

TEST(Saturating, AddAndMultiplyStopAtTheTop) {
    // Plain unsigned addition would wrap here: the sum is 3 past 2^64, so it would come out as 3.
    EXPECT_EQ(sat_add(u64_max - 1, 5), u64_max);
    EXPECT_EQ(sat_add(2, 3), 5u);
    // Half the maximum is 2^63 - 1, and three times that passes 2^64, so plain multiplication
    // would wrap to a smaller number.
    EXPECT_EQ(sat_mul(u64_max / 2, 3), u64_max);
    EXPECT_EQ(sat_mul(4096, 10), 40960u);
    EXPECT_EQ(sat_sub(3, 5), 0u);
    EXPECT_EQ(clamp_to_i64(u64_max), 9223372036854775807);
    EXPECT_EQ(clamp_to_i64(42), 42);
}

TEST(Utf8, InvalidSequencesBecomeReplacementCharacters) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain/path", "plain/path"},
        {"Кэш", "Кэш"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xE0\xA0", "\xEF\xBF\xBD"},                              // truncated 3-byte sequence: one replacement
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong form: each byte replaced
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lossy_utf8(c.in), c.out) << c.in;
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
    }
    EXPECT_TRUE(is_valid_utf8(""));
    EXPECT_EQ(utf8_width("Кэш ─"), 5u);
}

// Nothing in a name may reach the terminal as a control: escapes, line breaks, C1 controls and
// direction overrides all become visible text; ordinary names are unchanged.
TEST(Utf8, TerminalTextEscapesControlsAndDirectionOverrides) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain/Кэш \\ path", "plain/Кэш \\ path"},
        {"\x1B]52;c;aGk=\x07", "\\x1B]52;c;aGk=\\x07"},  // OSC 52 writes the clipboard
        {"\x1B[2J", "\\x1B[2J"},                         // CSI clears the screen
        {"c\nREMOVED /etc", "c\\x0AREMOVED /etc"},       // a forged report line
        {"a\rb\tc", "a\\x0Db\\x09c"},
        {std::string("nul\0", 4) + "x", "nul\\x00x"},
        {"del\x7F", "del\\x7F"},
        {"c1\xC2\x9B"
         "2J",
         "c1\\x9B2J"},                                      // U+009B, the one-byte CSI
        {"\xC2\xA0nbsp", "\xC2\xA0nbsp"},                   // U+00A0 is printable
        {"txt.\xE2\x80\xAEgpj.exe", "txt.\\u202Egpj.exe"},  // right-to-left override
        {"\xE2\x81\xA6iso\xE2\x81\xA9", "\\u2066iso\\u2069"},
        {"\xE2\x80\x8Fmark", "\xE2\x80\x8Fmark"},  // a plain direction mark stays
        {"bad\xFF\x1B", "bad\xEF\xBF\xBD\\x1B"},
    };
    for (const auto& c : cases) EXPECT_EQ(terminal_text(c.in), c.out) << c.in;
}

class HomeLookup : public test::TempHome {};

TEST_F(HomeLookup, EmptyUnsetOrRelativeHomeFallsBackToTheAccountRecord) {
    // Has to run before HOME is unset, since it shows that an absolute HOME is taken as it is.
    EXPECT_EQ(find_home(), home());
    ::unsetenv("HOME");
    const auto from_record = find_home();
    ASSERT_TRUE(from_record.has_value());
    EXPECT_TRUE(from_record->is_absolute()) << *from_record;
    // None of these values begins with a slash. A tilde is not expanded and a leading space is not
    // trimmed, so each of them yields the account's home.
    for (const char* value : {"", "home", "./home", "../home", "~/home", " /home"}) {
        ::setenv("HOME", value, 1);
        EXPECT_EQ(find_home(), from_record) << '"' << value << '"';
    }
    ::setenv("HOME", "/", 1);
    EXPECT_EQ(find_home(), std::filesystem::path("/"));
}

}  // namespace
}  // namespace kuzo
