// What the user keeps is decided when each item is removed, not when the plan was made; the
// engine's own data folder is never a target, wherever a location leads.

#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "e2e/clean_fixture.hpp"

namespace kuzo::test {
namespace {

// Changes links, folders and keep rules under a test home, then checks what a clean leaves on
// disk, in its output and in its history. The prompt cases hand engine_at_prompt a callback that
// alters the disk between plan and removal, so a decision taken too early shows up as a lost file.
// The looping tests share one home, so each case first removes Library, which also holds the
// engine's data, and no case starts with the leftovers of another.
class KeepAtDeletion : public Clean {
protected:
    void SetUp() override {
        Clean::SetUp();
        quiet_tools();
    }

    fs::path caches() const { return home() / "Library/Caches"; }

    // Compares the stored text byte for byte, so pass the spelling the engine recorded. The first
    // match is returned as a copy, and nullopt means no entry has that path.
    std::optional<EntryRow> entry_for(const fs::path& path) {
        for (EntryRow& e : history().entries()) {
            if (e.path == path.native()) return e;
        }
        return std::nullopt;
    }
};

TEST_F(KeepAtDeletion, TheDataFolderIsNeverCleanedWhereverALocationLeads) {
    struct Case {
        const char* name;
        fs::path link;    // relative to home
        fs::path target;  // what it points at, relative to its folder
        std::vector<std::string> args;
    };
    // Each target is resolved from the folder that holds the link. From .npm,
    // "../Library/Application Support" climbs to home and down again, and "Application Support"
    // beside Library/Caches is its sibling in Library.
    const std::vector<Case> cases = {
        {"the Trash is the data folder", ".Trash", "Library/Application Support/Kuzo-Cleaner", {}},
        {"Library/Caches holds it", "Library/Caches", "Application Support", {}},
        {"a developer cache holds it", ".npm/_cacache", "../Library/Application Support", {"--dev"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The history goes with Library, which is why the count of two runs at the end holds for
        // each case.
        fs::remove_all(home() / "Library");
        fs::remove_all(home() / ".Trash");
        fs::remove_all(home() / ".npm");
        // A run in the history, a keep list and a latest result: what a link must not take.
        ASSERT_EQ(engine({"keep", "add", (home() / "Library/Caches/precious").native()}).exit_code, 0);
        const auto first = engine({"clean", "--yes"});
        ASSERT_EQ(first.exit_code, 0) << first.err;
        // Read before the link is planted, so the later comparison shows a list that was rewritten
        // as well as one that was deleted.
        const std::string list = read_text(data_dir() / "keep-list.txt");
        // For .Trash the parent path is empty and this is home itself; for .npm/_cacache the
        // folder has to be made before the link can be.
        make_dirs(home() / c.link.parent_path());
        make_symlink(c.target, home() / c.link);
        // The contents and the folder itself are made 40 days old, so that being freshly written
        // does not explain why they survive.
        for (const auto& e : fs::recursive_directory_iterator(data_dir())) set_age(e.path(), 40 * day);
        set_age(data_dir(), 40 * day);

        std::vector<std::string> scan{"scan", "--json"};
        scan.insert(scan.end(), c.args.begin(), c.args.end());
        const auto listed = engine(scan);
        ASSERT_EQ(listed.exit_code, 0) << listed.err;
        EXPECT_EQ(listed.out.find("Kuzo-Cleaner"), std::string::npos) << listed.out;

        std::vector<std::string> clean{"clean", "--yes", "-v"};
        clean.insert(clean.end(), c.args.begin(), c.args.end());
        const auto r = engine(clean);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out.find("REMOVED"), std::string::npos) << r.out;
        for (const char* file : {"history.sqlite3", "keep-list.txt", "latest-result.json"})
            EXPECT_TRUE(fs::exists(data_dir() / file)) << file;
        EXPECT_EQ(read_text(data_dir() / "keep-list.txt"), list);
        // The clean before the link and the one after it: the first record survived, and the scan
        // between them added none.
        EXPECT_EQ(history().runs().size(), 2u);
    }
}

// Each change lands while the engine waits for its YES, after the plan was made.
TEST_F(KeepAtDeletion, KeepRulesAreThoseOfTheMomentOfRemoval) {
    // build runs before the engine starts, meanwhile runs at its prompt, and the paths in stay
    // must exist once it has ended.
    struct Case {
        const char* name;
        std::function<void()> build;
        std::vector<std::string> args;
        std::function<void()> meanwhile;
        std::vector<fs::path> stay;
    };
    const fs::path c = caches();
    const auto old = [&](const fs::path& p) { set_age(p, 40 * day); };
    const std::vector<Case> cases = {
        {"a kept path created after the plan",
         [&] {
             // The kept session.db does not exist yet, so nothing in app is kept when the plan is
             // made. Once the file appears, app holds a kept path and f must stay with it.
             write_text(c / "app/f", "x\n");
             old(c / "app");
         },
         {"--keep", (c / "app/session.db").native()},
         [&] { write_text(c / "app/session.db", "p\n"); },
         {c / "app/session.db", c / "app/f"}},
        {"a kept link retargeted after the plan",
         [&] {
             // Both trees must survive: v1, where the kept link led at planning, and v2, where it
             // leads at removal.
             write_text(c / "v1/a", "1\n");
             write_text(c / "v2/b", "2\n");
             make_symlink("v1", c / "current");
             old(c / "v1");
             old(c / "v2");
         },
         {"--keep", (c / "current").native()},
         [&] {
             // Removes the link and not v1; a new link cannot be made while the old name is taken.
             fs::remove(c / "current");
             make_symlink("v2", c / "current");
         },
         {c / "v2/b", c / "v1/a"}},
        {"a path added to the keep list while the clean waits",
         [&] {
             write_text(c / "app/f", "x\n");
             old(c / "app");
         },
         {},
         [&] {
             // A second engine edits the list while the first one waits. A failed ASSERT here
             // leaves only the lambda, so the clean still goes on to its end.
             ASSERT_EQ(engine({"keep", "add", (c / "app").native()}).exit_code, 0);
         },
         {c / "app/f"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fs::remove_all(home() / "Library");
        fs::remove_all(data_dir());
        k.build();
        // Items 40 days old are past the 30 day limit, so age does not save them. Without --yes
        // the engine stops to ask, which gives meanwhile its moment.
        std::vector<std::string> args{"clean", "-v", "--min-age", "Application caches=30"};
        args.insert(args.end(), k.args.begin(), k.args.end());
        const auto r = engine_at_prompt(args, k.meanwhile);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        for (const fs::path& p : k.stay) EXPECT_TRUE(fs::exists(p)) << p << "\n" << r.out << r.err;
    }
}

TEST_F(KeepAtDeletion, AnItemReplacedAfterItWasMeasuredIsLeftForTheNextRun) {
    const fs::path item = caches() / "com.app";
    write_text(item / "f", "x\n");
    set_age(item, 40 * day);
    const auto r = engine_at_prompt({"clean", "--min-age", "Application caches=30"}, [&] {
        // The path stays the same but now names another folder, so a check that something still
        // exists there would not be enough.
        fs::rename(item, caches() / "com.app.old");
        write_text(item / "fresh.db", "n\n");
    });
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::exists(item / "fresh.db"));
    // This is the whole of stderr, so the renamed com.app.old must cause no message of its own.
    EXPECT_EQ(r.err, "SKIP " + item.native() + ": moved or replaced since it was measured\n");
    const auto entry = entry_for(item);
    ASSERT_TRUE(entry);
    // The history calls the skipped item an error with the same reason and no bytes reclaimed,
    // although the run itself exits with 0.
    EXPECT_EQ(entry->result, "error");
    EXPECT_EQ(entry->error, "moved or replaced since it was measured");
    EXPECT_EQ(entry->bytes_reclaimed, 0);
}

// A kept path that exists as anything keeps itself and what holds it, even a link to nowhere.
TEST_F(KeepAtDeletion, AKeptLinkThatLeadsNowhereKeepsItsFolder) {
    struct Case {
        const char* name;
        fs::path target;
    };
    // The first target is absent. The second is relative and names the link itself, so following
    // it never ends.
    const std::vector<Case> cases = {
        {"a volume not mounted", "/Volumes/USB/offline"},
        {"a link to itself", "Offline"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fs::remove_all(home() / "Library");
        const fs::path app = caches() / "app";
        write_text(app / "f", "x\n");
        make_symlink(k.target, app / "Offline");
        // Aged last, because adding entries to a folder renews its modification time.
        set_age(app, 40 * day);
        const auto r = engine({"clean", "--yes", "-v", "--keep", (app / "Offline").native()});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        // is_symlink looks at the link itself; fs::exists would follow it and call a dangling link
        // absent.
        EXPECT_TRUE(fs::is_symlink(app / "Offline")) << r.out;
        EXPECT_TRUE(fs::exists(app / "f"));
        EXPECT_NE(r.out.find("KEEP"), std::string::npos) << r.out;
    }
}

}  // namespace
}  // namespace kuzo::test
