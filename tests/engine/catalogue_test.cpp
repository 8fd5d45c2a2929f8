/*
 * Checks which entries collect picks from a temporary home folder, in what order and under which
 * category. A test lays out files of chosen size and age through item, corrects folder ages with
 * set_age where they matter, then hands options to run and compares the candidates. Folder ages
 * have to be set after the files inside are made, because adding an entry renews a folder's
 * modification time.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "engine/catalogue.hpp"
#include "support/temp_home.hpp"

namespace kuzo::engine {
namespace {

using test::make_symlink;
using test::set_age;
using test::write_file;

constexpr std::int64_t day = 86400;

class Collect : public test::TempHome {
protected:
    // A file of `size` bytes at home/rel, `age` seconds old.
    std::filesystem::path item(const std::string& rel, std::uint64_t size, std::int64_t age) {
        const auto p = home() / rel;
        write_file(p, size);
        set_age(p, age);
        return p;
    }
    std::vector<Candidate> run(const Opts& o) {
        auto r = collect(o);
        EXPECT_TRUE(r.has_value());
        // A failed collect has already been recorded by the expectation above, so the test goes on
        // with an empty list instead of reading a missing value.
        return r.value_or(std::vector<Candidate>{});
    }
    static std::vector<std::string> categories(const std::vector<Candidate>& cs) {
        std::vector<std::string> out;
        for (const auto& c : cs) out.emplace_back(c.category);
        return out;
    }
};

TEST_F(Collect, EmptyHomeGivesNoCandidates) { EXPECT_TRUE(run({.max = true}).empty()); }

TEST_F(Collect, OptionsEnableTheirGroups) {
    item(".Trash/t", 10, 0);
    item("Library/Logs/DiagnosticReports/crash.ips", 20, 3 * day);
    item(".npm/_cacache/blob", 30, 0);
    set_age(home() / "Library/Logs/DiagnosticReports", 0);  // too young to be a Logs candidate itself

    // Sizes 10, 20 and 30 leave no ties, so with every group on npm cache (30) comes before Crash
    // reports (20) and Trash (10).
    EXPECT_EQ(categories(run({})), (std::vector<std::string>{"Trash"}));
    EXPECT_EQ(categories(run({.deep = true})), (std::vector<std::string>{"Crash reports", "Trash"}));
    EXPECT_EQ(categories(run({.dev = true})), (std::vector<std::string>{"npm cache", "Trash"}));
    EXPECT_EQ(categories(run({.max = true})), (std::vector<std::string>{"npm cache", "Crash reports", "Trash"}));
}

TEST_F(Collect, AgeThresholdsAreWholeDaysOfTheEntryItself) {
    // 47 hours make one whole day, short of the two that Logs ask for, while 48 hours and 5
    // seconds make two.
    item("Library/Logs/young.log", 1, 47 * 3600);
    const auto old_log = item("Library/Logs/old.log", 2, 48 * 3600 + 5);
    item("Library/Caches/almost", 3, day - 60);
    item("Library/Caches/future", 4, -3600);
    const auto future_trash = item(".Trash/future", 5, -3600);
    // A young folder counts as young even when the files in it are old.
    item("Library/Caches/youngdir/old-file", 6, 30 * day);
    set_age(home() / "Library/Caches/youngdir", 3600);

    const auto cs = run({});
    ASSERT_EQ(cs.size(), 2u);
    EXPECT_EQ(cs[0].path, future_trash);
    EXPECT_EQ(cs[0].min_age_days, 0u);
    EXPECT_EQ(cs[1].path, old_log);
    EXPECT_EQ(cs[1].root, home() / "Library/Logs");
    EXPECT_EQ(cs[1].min_age_days, 2u);
    EXPECT_EQ(cs[1].bytes, 2u);
}

TEST_F(Collect, LinksAndEmptyItemsAreNeverCandidates) {
    item("elsewhere/big", 5000, 0);
    make_symlink(home() / "elsewhere", home() / ".Trash/link-to-big");
    write_file(home() / ".Trash/empty-file", 0);
    test::make_dirs(home() / ".Trash/empty-dir");
    // A location that is itself a link to a folder is scanned.
    item("real-cache/entry", 7, 0);
    make_symlink(home() / "real-cache", home() / ".npm/_cacache");

    const auto cs = run({.dev = true});
    ASSERT_EQ(cs.size(), 1u);
    // The path keeps the spelling through the link; the name real-cache does not appear in it.
    EXPECT_EQ(cs[0].path, home() / ".npm/_cacache/entry");
    EXPECT_EQ(cs[0].root, home() / ".npm/_cacache");
    EXPECT_EQ(cs[0].bytes, 7u);
}

TEST_F(Collect, LargestFirstAndStableForEqualSizes) {
    item(".Trash/small", 10, 0);
    item("Library/Caches/big/a", 500, 2 * day);
    set_age(home() / "Library/Caches/big", 2 * day);
    item("Library/Caches/same", 10, 2 * day);
    item("Library/Logs/same", 10, 3 * day);
    // The 500-byte folder leads, and the three 10-byte entries tie. Their order is checked too,
    // which a sort that is not stable would not guarantee.
    const auto cs = run({});
    ASSERT_EQ(cs.size(), 4u);
    EXPECT_EQ(cs[0].bytes, 500u);
    EXPECT_EQ(categories({cs.begin() + 1, cs.end()}),
              (std::vector<std::string>{"Trash", "Application caches", "Logs"}));
}

TEST_F(Collect, NestedDeveloperCacheIsListedTwice) {
    item("Library/Caches/pip/wheels/w.whl", 100, 3 * day);
    set_age(home() / "Library/Caches/pip/wheels", 3 * day);
    set_age(home() / "Library/Caches/pip", 3 * day);
    // The same 100 bytes are reported twice, for pip as an entry of Library/Caches and for wheels
    // as an entry of the pip cache.
    const auto cs = run({.max = true});
    ASSERT_EQ(cs.size(), 2u);
    EXPECT_EQ(cs[0].category, "Application caches");
    EXPECT_EQ(cs[0].path, home() / "Library/Caches/pip");
    EXPECT_EQ(cs[1].category, "pip cache");
    EXPECT_EQ(cs[1].path, home() / "Library/Caches/pip/wheels");
}

}  // namespace
}  // namespace kuzo::engine
