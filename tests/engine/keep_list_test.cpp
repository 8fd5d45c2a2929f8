// How the keep list stores a name and reads it back.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "safety/keep_list.hpp"

namespace kuzo::engine {
namespace {

namespace fs = std::filesystem;

const fs::path home = "/Users/me";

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

}  // namespace
}  // namespace kuzo::engine
