// How the keep list stores a name and reads it back.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "safety/keep_list.hpp"

namespace kuzo::safety {
namespace {

namespace fs = std::filesystem;

const fs::path home = "/Users/me";

std::vector<fs::path> parsed(const std::string& text) {
    auto paths = parse_keep_list(text, home);
    EXPECT_TRUE(paths) << text << ": " << paths.error().message();
    return paths ? *paths : std::vector<fs::path>{};
}

// Whatever `keep add` is given is what comes back, byte for byte, on a line of its own.
TEST(KeepList, EveryNameComesBackAsItWasStored) {
    const std::vector<std::string> names = {
        "/c/app ", "/c/app  ", "/c/a\nb",  "/c/a\n", "/c/\n", "/c/a\\b", "/c/a\\", "/c/a\\n",   "/c/a\\ ", "/c/a\\\\",
        "/c/a\t",  "/c/a\r",   "/c/a\r\n", "/c/ b",  "/c/#x", "/c/~",    "/c/ä ö", "/c/\\ \\ ", "/c/a \t", "/ ",
    };
    for (const std::string& name : names) {
        const KeepList empty{"/data/keep-list.txt", true, "# mine\n\n", {}};
        const std::vector<fs::path> adding = {fs::path(name)};
        auto text = keep_list_with(empty, adding);
        ASSERT_TRUE(text) << name;
        EXPECT_EQ(std::ranges::count(*text, '\n'), 3) << *text;
        EXPECT_EQ(parsed(*text), std::vector<fs::path>{name}) << *text;

        // And `keep remove` finds that line given the name.
        const KeepList stored{"/data/keep-list.txt", true, *text, parsed(*text)};
        auto without = keep_list_without(stored, adding, home);
        ASSERT_TRUE(without) << name;
        EXPECT_EQ(*without, "# mine\n\n") << name;
    }
}

// Lists written by hand, or before names were escaped, mean what they meant.
TEST(KeepList, PlainListsKeepTheirMeaning) {
    struct Case {
        std::string line;
        std::string path;
    };
    const std::vector<Case> cases = {
        {"  ~/Library/Caches/tool  ", "/Users/me/Library/Caches/tool"},
        {"\t/opt/x\t", "/opt/x"},
        {"/opt/x\r", "/opt/x"},
        {"/opt/a b", "/opt/a b"},
        {"/opt/a\\b", "/opt/a\\b"},
        {"/opt/a\\", "/opt/a\\"},
        {"/opt/a\\\\ ", "/opt/a\\"},  // the space after an escaped backslash is not escaped
        {"/opt/x/", "/opt/x"},
        {"//opt/./x//", "/opt/x"},
        {"/opt/../x", "/opt/../x"},
        {"~", "/Users/me"},
        {"~/", "/Users/me"},
    };
    for (const Case& c : cases) EXPECT_EQ(parsed(c.line + "\n"), std::vector<fs::path>{c.path}) << c.line;
    EXPECT_EQ(parsed("# a\n  # b\n\n \t\n"), std::vector<fs::path>{});
    EXPECT_EQ(parsed(std::string(default_keep_list())),
              (std::vector<fs::path>{"/Users/me/Library/Caches/ms-playwright", "/Users/me/Library/Caches/Cypress",
                                     "/Users/me/Library/Caches/pypoetry/virtualenvs"}));
    auto relative = parse_keep_list("/a\n\\ /b\n", home);
    ASSERT_FALSE(relative);
    EXPECT_EQ(relative.error().message(), "line 2: not an absolute path (start it with / or ~/)");
}

// Every way in gives one spelling: a trailing slash on a kept file must not stop it resolving.
TEST(KeepList, ArgumentsComeOutInOneSpelling) {
    struct Case {
        std::string arg;
        std::string path;
    };
    const std::vector<Case> cases = {
        {"/c/file.db/", "/c/file.db"},
        {"//", "/"},
        {"/./", "/"},
        {"~/", "/Users/me"},
        {"~/a//b/", "/Users/me/a/b"},
        {"/a/../b/", "/a/../b"},
        {"/c/app ", "/c/app "},
    };
    for (const Case& c : cases) {
        auto path = keep_argument(c.arg, home);
        ASSERT_TRUE(path) << c.arg;
        EXPECT_EQ(path->native(), c.path) << c.arg;
    }
    auto relative = keep_argument("x/./y/", home);
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->native(), (fs::current_path() / "x/y").native());
    EXPECT_FALSE(keep_argument("", home));
}

// A list that would be too large to read back is refused, not written.
TEST(KeepList, AListTooLargeToReadBackIsRefused) {
    const std::string name = "/" + std::string(4000, 'n');
    std::vector<fs::path> many;
    for (int i = 0; many.size() * name.size() <= keep_list_size_limit; ++i) many.emplace_back(name + std::to_string(i));
    const KeepList empty{"/data/keep-list.txt", true, "", {}};
    auto text = keep_list_with(empty, many);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().message(), "the keep list would be larger than 1048576 bytes");
    many.resize(many.size() / 2);
    EXPECT_TRUE(keep_list_with(empty, many));
}

}  // namespace
}  // namespace kuzo::safety
