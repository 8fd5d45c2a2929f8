/*
 * Checks which items `collect` picks from a home folder, under which category and in what order.
 * Each test builds a small tree in a temporary home, sets the ages of files and folders by hand,
 * runs `collect` with a set of options and compares the candidates it returns. Sizes are chosen so
 * that the expected order, largest first, is known beforehand. Ages must be set after the contents
 * are written, since writing renews them. The last test is a table of cases on locations that lie
 * inside one another or are reached through links.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "plan/catalogue.hpp"
#include "support/temp_home.hpp"

namespace kuzo::plan {
namespace {

using test::make_symlink;
using test::set_age;
using test::write_file;

constexpr std::int64_t day = 86400;

class Collect : public test::TempHome {
protected:
    // A file of `size` bytes at home/rel, `age` seconds old.
    std::filesystem::path item(const std::string& rel, std::uint64_t size, std::int64_t age) {
        // Only the file gets the age. Folders created on the way keep the present time, so a test
        // that needs an old or young folder sets that itself.
        const auto p = home() / rel;
        write_file(p, size);
        set_age(p, age);
        return p;
    }
    // EXPECT does not stop the test, so a failed `collect` gives an empty list here instead of a
    // read from a result that holds no value.
    std::vector<Candidate> run(const Opts& o) {
        auto r = collect(o);
        EXPECT_TRUE(r.has_value());
        return r ? r->candidates : std::vector<Candidate>{};
    }
    // Keeps the order of the candidates, so comparing its result checks the sorting as well as the
    // selection.
    static std::vector<std::string> categories(const std::vector<Candidate>& cs) {
        std::vector<std::string> out;
        for (const auto& c : cs) out.emplace_back(c.category);
        return out;
    }
};

TEST_F(Collect, EmptyHomeGivesNoCandidates) { EXPECT_TRUE(run({.max = true}).empty()); }

// The sizes 10, 20 and 30 fix the order in which the groups must appear once several are enabled.
TEST_F(Collect, OptionsEnableTheirGroups) {
    item(".Trash/t", 10, 0);
    item("Library/Logs/DiagnosticReports/crash.ips", 20, 3 * day);
    item(".npm/_cacache/blob", 30, 0);
    set_age(home() / "Library/Logs/DiagnosticReports", 0);  // too young to be a Logs candidate itself

    EXPECT_EQ(categories(run({})), (std::vector<std::string>{"Trash"}));
    EXPECT_EQ(categories(run({.deep = true})), (std::vector<std::string>{"Crash reports", "Trash"}));
    EXPECT_EQ(categories(run({.dev = true})), (std::vector<std::string>{"npm cache", "Trash"}));
    EXPECT_EQ(categories(run({.max = true})), (std::vector<std::string>{"npm cache", "Crash reports", "Trash"}));
}

TEST_F(Collect, AgeThresholdsAreWholeDaysOfTheEntryItself) {
    // 47 hours are one whole day, short of the two that logs need. The next file is just past 48
    // hours, with five seconds to spare.
    item("Library/Logs/young.log", 1, 47 * 3600);
    const auto old_log = item("Library/Logs/old.log", 2, 48 * 3600 + 5);
    item("Library/Caches/almost", 3, day - 60);
    // A time in the future counts as too young for a cache, while the Trash, with a minimum of 0
    // days, takes such an item all the same.
    item("Library/Caches/future", 4, -3600);
    const auto future_trash = item(".Trash/future", 5, -3600);
    // A young folder counts as young even when the files in it are old.
    item("Library/Caches/youngdir/old-file", 6, 30 * day);
    set_age(home() / "Library/Caches/youngdir", 3600);

    // The file of 5 bytes comes before the one of 2. The other four entries are all too young for
    // their locations.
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
    // If the link were followed, its 5000 bytes would make it the largest candidate.
    make_symlink(home() / "elsewhere", home() / ".Trash/link-to-big");
    write_file(home() / ".Trash/empty-file", 0);
    test::make_dirs(home() / ".Trash/empty-dir");
    // A location that is itself a link to a folder is scanned.
    item("real-cache/entry", 7, 0);
    make_symlink(home() / "real-cache", home() / ".npm/_cacache");

    const auto cs = run({.dev = true});
    ASSERT_EQ(cs.size(), 1u);
    // The path goes through the location's own name, not through `real-cache`, where the link
    // leads.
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
    const auto cs = run({});
    ASSERT_EQ(cs.size(), 4u);
    EXPECT_EQ(cs[0].bytes, 500u);
    // Leaves out the 500-byte folder. The other three have 10 bytes each, so their order comes
    // from the locations and not from size.
    EXPECT_EQ(categories({cs.begin() + 1, cs.end()}),
              (std::vector<std::string>{"Trash", "Application caches", "Logs"}));
}

// What an item of one location is, holds or leads to decides whether that location may take it.
TEST_F(Collect, NestedAndLinkedLocationsAreTheirOwn) {
    using Paths = std::vector<std::string>;
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> build;
        Opts opts;
        Paths expected;  // "category: path relative to home", largest first
    };
    const auto old = [](const std::filesystem::path& p) { set_age(p, 30 * day); };
    const auto pip_cache = [&](const std::filesystem::path& h) {
        write_file(h / "Library/Caches/pip/wheels/w.whl", 100);
        old(h / "Library/Caches/pip/wheels/w.whl");
        old(h / "Library/Caches/pip/wheels");
        old(h / "Library/Caches/pip");
    };
    const std::vector<Case> cases = {
        {"selected nested location is not its parent's item",
         pip_cache,
         {.dev = true},
         {"pip cache: Library/Caches/pip/wheels"}},
        {"unselected nested location goes with its parent", pip_cache, {}, {"Application caches: Library/Caches/pip"}},
        {"the folder a nested location leads to is not its parent's item",
         [&](const std::filesystem::path& h) {
             // With pip selected, `pip-store` belongs to pip although its own name says nothing of
             // it. Its contents are listed under the link's path.
             write_file(h / "Library/Caches/pip-store/http/x", 100);
             old(h / "Library/Caches/pip-store/http");
             old(h / "Library/Caches/pip-store");
             make_symlink("pip-store", h / "Library/Caches/pip");
         },
         {.dev = true},
         {"pip cache: Library/Caches/pip/http"}},
        {"an item holding where a nested location leads is not its parent's item",
         [&](const std::filesystem::path& h) {
             // `tool` is old enough to be an item, but taking it would take pip's folder along. It
             // is left out whole, so the 50 bytes in `other` are not listed either.
             write_file(h / "Library/Caches/tool/deep/pip/x", 100);
             write_file(h / "Library/Caches/tool/other", 50);
             old(h / "Library/Caches/tool");
             old(h / "Library/Caches/tool/deep/pip/x");
             make_symlink("tool/deep/pip", h / "Library/Caches/pip");
         },
         {.dev = true},
         {"pip cache: Library/Caches/pip/x"}},
        {"two locations at one place list each item once, under the stricter age",
         [&](const std::filesystem::path& h) {
             write_file(h / "Library/Caches/uv/u", 100);
             old(h / "Library/Caches/uv/u");
             std::filesystem::create_directories(h / ".cache");
             make_symlink(h / "Library/Caches/uv", h / ".cache/uv");
         },
         {.dev = true},
         {"uv cache: Library/Caches/uv/u"}},
        {"crash reports are not a log item with --deep",
         [&](const std::filesystem::path& h) {
             // The folder is old enough to be a log item by its own age, but with `deep` it is a
             // location of its own. The report inside it is new, so nothing is left to list.
             write_file(h / "Library/Logs/DiagnosticReports/young.ips", 10);
             old(h / "Library/Logs/DiagnosticReports");
         },
         {.deep = true},
         {}},
    };
    for (const Case& c : cases) {
        // The cases share one home, so each starts by emptying it. Otherwise links and folders of
        // an earlier case would change the result.
        std::filesystem::remove_all(home());
        std::filesystem::create_directories(home());
        c.build(home());
        Paths got;
        for (const auto& cand : run(c.opts)) {
            // `lexically_relative` works on the text of the path alone. A candidate reached
            // through a link is therefore compared under the name `collect` gave it.
            got.push_back(std::string(cand.category) + ": " + cand.path.lexically_relative(home()).string());
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

}  // namespace
}  // namespace kuzo::plan
