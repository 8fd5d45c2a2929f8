// The one spelling of a path text, and whole-name comparisons of two.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/path_text.hpp"

namespace kuzo {
namespace {

// The normal form drops repeated separators, "." names and a trailing separator. The parent is
// what remains of that form without its last name: "//a//./b/." becomes "/a/b", whose parent is
// "/a".
TEST(PathText, OneSpellingAndItsParent) {
    struct Case {
        std::string text;
        std::string normal;
        std::optional<std::string> parent;
    };
    // No parent and an empty parent differ: the root and the empty path have none, while a bare
    // relative name such as "a" has the empty path as its parent.
    const std::vector<Case> cases = {
        {"/", "/", std::nullopt},
        {"//", "/", std::nullopt},
        {"/./", "/", std::nullopt},
        {"", "", std::nullopt},
        {".", "", std::nullopt},
        {"./", "", std::nullopt},
        {"/a/file.db/", "/a/file.db", "/a"},
        {"//a//./b/.", "/a/b", "/a"},
        {"/a", "/a", "/"},
        {"./a/b/", "a/b", "a"},
        {"a", "a", ""},
        {"/a/../b", "/a/../b", "/a/.."},  // ".." may cross a link: left alone
        {"/a/ b /", "/a/ b ", "/a"},      // white space is part of a name
        {"/a\\/b", "/a\\/b", "/a\\"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normal_path_text(c.text), c.normal) << c.text;
        EXPECT_EQ(parent_path_text(c.text), c.parent) << c.text;
        EXPECT_TRUE(same_path_text(c.text, c.normal)) << c.text;
    }
}

// A path counts as within itself. Beyond that the base must end at a name boundary, so "/a/bc" is
// not within "/a/b". ".." is compared as an ordinary name, which puts "/a/b/.." within "/a/b": the
// answer concerns the text, not the place on disk.
TEST(PathText, SameAndWithinCompareWholeNames) {
    struct Case {
        std::string path;
        std::string base;
        bool same;
        bool within;
    };
    const std::vector<Case> cases = {
        {"//", "/", true, true},          {"/", "/./", true, true},        {"/anything", "/", false, true},
        {"/", "/a", false, false},        {"/a/b", "/a/b/", true, true},   {"/a//b/./c/", "/a/b/c", true, true},
        {"/a/b/c", "/a//b", false, true}, {"/a/bc", "/a/b", false, false}, {"/a/b", "/a/bc", false, false},
        {"/a", "/a/b", false, false},     {"/a/b", "a/b", false, false},   {"a/b", "./a", false, true},
        {"/a/b/..", "/a/b", false, true}, {"/a/..", "/", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(same_path_text(c.path, c.base), c.same) << c.path << " " << c.base;
        // Sameness must hold in both directions; being within is directional and is checked one
        // way.
        EXPECT_EQ(same_path_text(c.base, c.path), c.same) << c.base << " " << c.path;
        EXPECT_EQ(path_text_within(c.path, c.base), c.within) << c.path << " in " << c.base;
    }
}

// Unlike the normal form, this keeps a final "." and touches nothing but the slashes at the end.
// One slash of "///" stays, or the root would turn into an empty path.
TEST(PathText, TrailingSeparatorsOnly) {
    EXPECT_EQ(without_trailing_separators("/a/b//"), "/a/b");
    EXPECT_EQ(without_trailing_separators("/a/./"), "/a/.");
    EXPECT_EQ(without_trailing_separators("///"), "/");
    EXPECT_EQ(without_trailing_separators("a"), "a");
}

}  // namespace
}  // namespace kuzo
