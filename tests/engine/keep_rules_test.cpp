// The keep rules at the moment of each check: what changed since the last one counts.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fs_fixture.hpp"
#include "safety/keep_rules.hpp"

namespace kuzo::safety {
namespace {

namespace fs = std::filesystem;

using test::make_dirs;
using test::make_symlink;
using test::TempDir;
using test::write_file;

// "" when `item` may go, else the refusal.
std::string verdict(KeepRules& rules, const fs::path& item) {
    // The items checked here are real folders, so the lstat identity and the canonical path
    // describe the same object.
    struct stat st {};
    // "no item" matches none of the expected verdicts, so a tree that was built wrongly fails the
    // test instead of passing as an allowed removal.
    if (::lstat(item.c_str(), &st) != 0) return "no item";
    const auto r = rules.check(fs::canonical(item).native(), Identity{st.st_dev, st.st_ino});
    return r ? "" : r.error().message();
}

// Each case makes the rules once and asks about the same item twice, with one change to the tree
// in between. Making new rules after the change would hide an answer remembered from the first
// check.
TEST(KeepRules, EachCheckSeesTheKeptPathsAsTheyAreNow) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> build;
        const char* kept;
        const char* item;
        std::string before;
        std::function<void(const fs::path&)> change;
        std::string after;
    };
    const std::string kept = "kept by the user";
    const std::vector<Case> cases = {
        {"created after the rules were made", [](const fs::path& d) { write_file(d / "app/f", 1); }, "app/session.db",
         "app", "", [](const fs::path& d) { write_file(d / "app/session.db", 1); }, kept},
        {"gone since", [](const fs::path& d) { write_file(d / "app/x", 1); }, "app/x", "app", kept,
         [](const fs::path& d) { fs::remove(d / "app/x"); }, ""},
        {"a link retargeted",
         [](const fs::path& d) {
             // The kept link leads to v1 at first, so v2 may go. Once the link points to v2, the
             // same kept path protects v2.
             make_dirs(d / "v1");
             make_dirs(d / "v2");
             make_symlink("v1", d / "current");
         },
         "current", "v2", "",
         [](const fs::path& d) {
             fs::remove(d / "current");
             make_symlink("v2", d / "current");
         },
         kept},
        {"a dangling link that comes to lead somewhere",
         [](const fs::path& d) {
             // The link's target is read from app, so it means other/target, which does not exist
             // yet. Creating it puts a kept place inside other.
             make_dirs(d / "app");
             make_dirs(d / "other");
             make_symlink("../other/target", d / "app/link");
         },
         "app/link", "other", "", [](const fs::path& d) { make_dirs(d / "other/target"); }, kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // If the temporary folder is itself reached through a link, resolving it here gives kept
        // paths and canonical items the same prefix.
        const fs::path d = fs::canonical(dir.path());
        c.build(d);
        auto rules = KeepRules::of({d / c.kept});
        ASSERT_TRUE(rules) << rules.error().message();
        EXPECT_EQ(verdict(**rules, d / c.item), c.before);
        c.change(d);
        EXPECT_EQ(verdict(**rules, d / c.item), c.after);
    }
}

// The renamed folder is the old one under a new name: it still holds what was kept.
TEST(KeepRules, AnItemHoldingTheKeptPlaceUnderANewNameIsRefused) {
    TempDir dir;
    const fs::path d = fs::canonical(dir.path());
    write_file(d / "v1/data/x", 1);
    auto rules = KeepRules::of({d / "v1/data"});
    ASSERT_TRUE(rules);
    fs::rename(d / "v1", d / "v1-old");
    // The kept path v1/data now resolves to v1-old/data. Comparing the names alone would find v1
    // and v1-old unrelated and let the item go.
    make_symlink("v1-old", d / "v1");
    EXPECT_EQ(verdict(**rules, d / "v1-old"), "kept by the user");
}

// A kept path that cannot be looked at now may be what the user kept: the item stays.
TEST(KeepRules, AKeptPathThatCannotBeReadRefusesTheItem) {
    TempDir dir;
    const fs::path d = dir.path() / "tree";
    write_file(d / "locked/kept/x", 1);
    write_file(d / "app/f", 1);
    // Root passes over permission bits, so the chmod below blocks nothing unless the body runs
    // unprivileged. The body reports by its returned text, empty when all went as expected.
    EXPECT_CHILD_OK(tree::run_unprivileged(dir, d, [&]() -> std::string {
        auto rules = KeepRules::of({d / "locked/kept"});
        if (!rules) return "rules: " + rules.error().message();
        // app may go while the kept path can be read, so the later refusal comes from the chmod
        // alone.
        if (const std::string v = verdict(**rules, d / "app"); !v.empty()) return "before: " + v;
        if (::chmod((d / "locked").c_str(), 0) != 0) return "chmod failed";
        // The verdict is stored first so that the mode is restored before the result is compared
        // and returned.
        const std::string v = verdict(**rules, d / "app");
        ::chmod((d / "locked").c_str(), 0755);
        const std::string expected = "Cannot tell where kept path " + (d / "locked/kept").native() + " leads";
        return v == expected ? "" : "after: " + v;
    }));
}

}  // namespace
}  // namespace kuzo::safety
