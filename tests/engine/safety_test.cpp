#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "safety/no_link_open.hpp"
#include "safety/safety.hpp"
#include "support/child_process.hpp"
#include "support/temp_home.hpp"

namespace kuzo::safety {
namespace {

namespace fs = std::filesystem;
using test::make_dirs;
using test::make_symlink;
using test::TempDir;
using test::write_file;

// nullopt: accepted; otherwise the exact error message.
using Outcome = std::optional<std::string>;

Outcome outcome(const fs::path& path, const fs::path& root) {
    auto r = validate(path, root);
    if (r) return std::nullopt;
    return r.error().message();
}

class Validate : public test::TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        const fs::path h = home();
        write_file(h / "Library/Caches/app/item", 10);
        make_dirs(h / "Library/Caches/dir/sub");
        make_symlink(h / "Library/Caches/app/item", h / "Library/Caches/inner-link");
        make_symlink(elsewhere_.path(), h / "Library/Caches/out");
        write_file(elsewhere_.path() / "file", 1);
        write_file(h / "Library/Caches2/item", 1);
        write_file(h / "Documents/secret", 1);
        make_symlink(h / "Library/Caches/app", h / "Documents/link-in-documents");
        write_file(h / "Documents/logs/old.log", 1);
        make_symlink(h / "Documents/logs", h / "Library/Logs");
        write_file(h / "Library/Mail/inbox/msg", 1);
        write_file(h / "Library/Mailbox/x", 1);
    }
    TempDir elsewhere_;
};

TEST_F(Validate, RefusalTable) {
    const fs::path h = home();
    const std::string hs = h.native();
    const fs::path caches = h / "Library/Caches";
    const std::string missing = "No such file or directory (os error 2)";
    struct Case {
        fs::path path;
        fs::path root;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        // Lexical refusals come before any file is read: the root does not even exist.
        {"/", "/no/such/root", "protected root"},
        {"//./", "/no/such/root", "protected root"},
        {hs + "/", "/no/such/root", "protected root"},
        {"/" + hs, "/no/such/root", "protected root"},
        {hs + "/.", "/no/such/root", "protected root"},
        {hs + "/Library//Caches/", caches, "protected root"},
        {hs + "/Library/./Caches", hs + "/Library/Caches//", "protected root"},
        {caches / "gone", caches, missing},
        {caches / "app/item", h / "Library/NoSuchRoot", missing},
        {caches / "inner-link", caches, "symlink refused"},
        {h / "Documents/link-in-documents", h, "symlink refused"},
        {h / "Documents/secret", caches, "outside allowlisted root"},
        {caches / "out/file", caches, "outside allowlisted root"},
        {h / "Library/Caches2/item", caches, "outside allowlisted root"},
        {caches / "app/../../Caches", caches / "app", "outside allowlisted root"},
        {h / "Library/Logs/old.log", h / "Library/Logs", "protected user data"},
        {h / "Library/Mail/inbox", h / "Library", "protected user data"},
        {h / "Library/Mail/inbox/msg", h / "Library", "protected user data"},
        {h / "Documents", h, "protected user data"},
        {h / "Library/Mailbox/x", h / "Library", std::nullopt},
        {h / "Library/Mailbox", h / "Library", std::nullopt},
        {caches / "app/item", caches, std::nullopt},
        {caches / "dir", caches, std::nullopt},
        {hs + "/Library//Caches/./dir/sub/", caches, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(c.path, c.root), c.expected) << c.path << " in " << c.root;
    }
    // Callers act on the kind, never the text.
    const std::map<std::string, ErrorKind> kinds = {
        {"protected root", ErrorKind::protected_path},      {missing, ErrorKind::os},
        {"symlink refused", ErrorKind::symlink_refused},    {"outside allowlisted root", ErrorKind::outside_root},
        {"protected user data", ErrorKind::protected_path},
    };
    for (const Case& c : cases) {
        if (!c.expected) continue;
        const auto r = validate(c.path, c.root);
        ASSERT_FALSE(r.has_value()) << c.path;
        EXPECT_EQ(r.error().kind(), kinds.at(*c.expected)) << c.path << " in " << c.root;
        EXPECT_EQ(r.error().os_error(), *c.expected == missing ? ENOENT : 0) << c.path;
    }
}

TEST_F(Validate, ChangesNothingOnDisk) {
    const fs::path caches = home() / "Library/Caches";
    ASSERT_TRUE(validate(caches / "app/item", caches));
    ASSERT_FALSE(validate(caches / "inner-link", caches));
    EXPECT_TRUE(fs::exists(caches / "app/item"));
    EXPECT_TRUE(fs::is_symlink(caches / "inner-link"));
}

TEST(PathComponents, CompareWholeComponents) {
    EXPECT_TRUE(same_path("/a//b/./c/", "/a/b/c"));
    EXPECT_FALSE(same_path("/a/b", "a/b"));
    EXPECT_TRUE(is_within("/a/b", "/a/b/"));
    EXPECT_TRUE(is_within("/a/b/c", "/a//b"));
    EXPECT_FALSE(is_within("/a/bc", "/a/b"));
    EXPECT_FALSE(is_within("/a", "/a/b"));
    EXPECT_TRUE(is_within("/anything", "/"));
}

// Home reached through a link (like /Users being a link): the resolved item never lies
// beneath "<home as found>/Documents", so the resolved home must be tested too.
class LinkedHome : public test::TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        real_home_ = home() / "real/me";
        make_dirs(real_home_);
        make_symlink(home() / "real", home() / "Users");
        linked_home_ = home() / "Users/me";
        ::setenv("HOME", linked_home_.c_str(), 1);
    }
    fs::path real_home_;
    fs::path linked_home_;
};

TEST_F(LinkedHome, CatalogueLocationLinkingIntoDocumentsIsRefused) {
    write_file(real_home_ / "Documents/stash/item", 5);
    make_dirs(real_home_ / "Library");
    make_symlink(real_home_ / "Documents/stash", real_home_ / "Library/Caches");
    const fs::path root = linked_home_ / "Library/Caches";
    EXPECT_EQ(outcome(root / "item", root), Outcome("protected user data"));
    EXPECT_TRUE(fs::exists(real_home_ / "Documents/stash/item"));
}

TEST_F(LinkedHome, OrdinaryItemsAreStillAccepted) {
    write_file(real_home_ / "Library/Caches/app/item", 5);
    const fs::path root = linked_home_ / "Library/Caches";
    EXPECT_EQ(outcome(root / "app/item", root), std::nullopt);
    EXPECT_EQ(outcome(linked_home_, root), Outcome("protected root"));
}

// A protected folder that is itself a link guards the place it leads to: a Trash linking to
// the linked Documents, or to the Mail folder of a linked Library, must not be emptied.
TEST_F(Validate, ProtectedFoldersReachedThroughLinksStayProtected) {
    const fs::path h = home();
    TempDir docs_elsewhere;
    TempDir library_elsewhere;
    write_file(docs_elsewhere.path() / "report.txt", 5);
    write_file(library_elsewhere.path() / "Mail/inbox", 5);
    write_file(library_elsewhere.path() / "Caches/ok", 5);
    fs::remove_all(h / "Documents");
    fs::remove_all(h / "Library");
    make_symlink(docs_elsewhere.path(), h / "Documents");
    make_symlink(library_elsewhere.path(), h / "Library");

    make_symlink(h / "Documents", h / ".Trash");
    EXPECT_EQ(outcome(h / ".Trash/report.txt", h / ".Trash"), Outcome("protected user data"));
    fs::remove(h / ".Trash");
    make_symlink(h / "Library/Mail", h / ".Trash");
    EXPECT_EQ(outcome(h / ".Trash/inbox", h / ".Trash"), Outcome("protected user data"));
    // What is not personal data is still refused: its location now leads out of the home folder.
    EXPECT_EQ(outcome(h / "Library/Caches/ok", h / "Library/Caches"), Outcome("outside the home folder"));
}

TEST_F(Validate, FenceAndHomeRefusals) {
    const fs::path h = home();
    const fs::path caches = h / "Library/Caches";
    write_file(caches / "dir/sub/x", 1);
    write_file(caches / "dir/other", 1);
    make_symlink(elsewhere_.path(), h / ".Trash");
    const Fence fence{.keep = KeepRules::of({caches / "dir/sub"}).value(),
                      .locations = {fs::canonical(caches / "app").native()}};
    const auto fenced = [&](const fs::path& path, const fs::path& root) -> Outcome {
        auto r = validate(path, root, &fence);
        if (r) return std::nullopt;
        return r.error().message();
    };
    EXPECT_EQ(fenced(caches / "dir", caches), Outcome("kept by the user"));
    EXPECT_EQ(fenced(caches / "dir/sub", caches / "dir"), Outcome("kept by the user"));
    EXPECT_EQ(fenced(caches / "dir/sub/x", caches / "dir/sub"), Outcome("kept by the user"));
    EXPECT_EQ(fenced(caches / "dir/other", caches / "dir"), std::nullopt);
    EXPECT_EQ(fenced(caches / "app", caches), Outcome("holds another catalogue location"));
    EXPECT_EQ(fenced(caches / "app/item", caches / "app"), std::nullopt);
    EXPECT_EQ(outcome(caches / "dir", caches), std::nullopt);  // no fence, no such refusal
    EXPECT_EQ(outcome(h / ".Trash/file", h / ".Trash"), Outcome("outside the home folder"));
    EXPECT_EQ(validate(caches / "dir", caches, &fence).error().kind(), ErrorKind::kept);
    EXPECT_EQ(validate(caches / "app", caches, &fence).error().kind(), ErrorKind::protected_path);
    EXPECT_EQ(validate(h / ".Trash/file", h / ".Trash").error().kind(), ErrorKind::outside_root);
}

// The engine's data folder, reached in any way, is never approved, nor what holds it.
TEST_F(Validate, TheDataFolderIsRefusedWhereverItIsReached) {
    const fs::path h = home();
    const fs::path support = h / "Library/Application Support";
    const fs::path data = support / "Kuzo-Cleaner";
    write_file(data / "history.sqlite3", 10);
    write_file(support / "Other/x", 1);
    make_symlink(data, h / ".Trash");
    make_symlink(support, h / "Library/Caches/support");
    struct Case {
        fs::path path;
        fs::path root;
        Outcome expected;
    };
    const Case cases[] = {
        {data / "history.sqlite3", data, Outcome("the engine's own data folder")},
        {data, support, Outcome("the engine's own data folder")},
        {support, h / "Library", Outcome("the engine's own data folder")},
        {h / ".Trash/history.sqlite3", h / ".Trash", Outcome("the engine's own data folder")},
        {h / "Library/Caches/support/Kuzo-Cleaner", h / "Library/Caches/support",
         Outcome("the engine's own data folder")},
        {support / "Other", support, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.native());
        EXPECT_EQ(outcome(c.path, c.root), c.expected);
        if (c.expected) {
            EXPECT_EQ(validate(c.path, c.root).error().kind(), ErrorKind::protected_path);
        }
    }
    EXPECT_TRUE(fs::exists(data / "history.sqlite3"));
}

// Between the check and the removal the catalogue folder is swapped for a link into
// Documents. The removal still acts on the folder that was checked.
TEST_F(Validate, ApprovedItemIsRemovedWhereItWasCheckedEvenAfterASwap) {
    const fs::path h = home();
    const fs::path caches = h / "Library/Caches";
    write_file(h / "Documents/P/app", 7);
    auto approved = approve(caches / "app", caches);
    ASSERT_TRUE(approved) << approved.error().message();

    fs::rename(caches, h / "Library/Caches.moved");
    make_symlink(h / "Documents/P", caches);
    ASSERT_TRUE(tree::remove_at(approved->parent.get(), approved->name, approved->item));
    EXPECT_TRUE(fs::exists(h / "Documents/P/app"));
    EXPECT_FALSE(fs::exists(h / "Library/Caches.moved/app"));

    // Once the link is in place before the check, the check itself refuses.
    EXPECT_EQ(outcome(caches / "app", caches), Outcome("protected user data"));
}

// Checks in one run keep what they resolved; each change below comes after an item of the same
// folder was accepted, and must still be seen by the next check.
// Documents kept inside a cache folder through a link: that cache item holds the user's files,
// and removing it would take them along although nothing on the way is a link.
TEST_F(Validate, AnItemHoldingWhereAProtectedFolderLeadsIsRefused) {
    const fs::path h = home();
    const fs::path caches = h / "Library/Caches";
    write_file(caches / "sync/Documents/report.txt", 5);
    write_file(caches / "sync/other/cache.bin", 5);
    fs::remove_all(h / "Documents");
    make_symlink(caches / "sync/Documents", h / "Documents");
    EXPECT_EQ(outcome(caches / "sync", caches), Outcome("protected user data"));
    EXPECT_EQ(outcome(caches / "sync/Documents", caches), Outcome("protected user data"));
    // What lies beside it is still an ordinary cache item.
    EXPECT_EQ(outcome(caches / "sync/other", caches), std::nullopt);
}

TEST_F(Validate, ChangesBetweenChecksOfOneRunAreSeen) {
    const fs::path h = home();
    const fs::path caches = h / "Library/Caches";
    const fs::path uv = h / ".cache/uv";
    make_dirs(caches / "uv");
    make_symlink(caches / "uv", uv);
    for (const char* name : {"a", "b", "c", "d"}) write_file(caches / "P" / name, 3);
    write_file(h / "Documents/P/x", 3);
    for (const char* name : {"u1", "u2"}) write_file(caches / "uv" / name, 3);

    // A protected folder becomes a link into the catalogue location.
    EXPECT_EQ(outcome(caches / "P/a", caches), std::nullopt);
    fs::rename(h / "Documents", h / "Documents.old");
    make_symlink(caches / "P", h / "Documents");
    EXPECT_EQ(outcome(caches / "P/b", caches), Outcome("protected user data"));
    // And back to a plain folder: its items are ordinary cache items again.
    fs::remove(h / "Documents");
    fs::rename(h / "Documents.old", h / "Documents");
    EXPECT_EQ(outcome(caches / "P/c", caches), std::nullopt);

    // A linked location is pointed somewhere protected.
    EXPECT_EQ(outcome(uv / "u1", uv), std::nullopt);
    fs::remove(uv);
    make_symlink(h / "Documents/P", uv);
    EXPECT_EQ(outcome(uv / "x", uv), Outcome("protected user data"));

    // The whole Library becomes a link into Documents.
    fs::rename(h / "Library", h / "Library.old");
    make_symlink(h / "Documents", h / "Library");
    make_dirs(h / "Documents/Caches/P");
    write_file(h / "Documents/Caches/P/d", 3);
    EXPECT_EQ(outcome(caches / "P/d", caches), Outcome("protected user data"));
}

TEST_F(Validate, ItemReplacedAfterTheCheckIsNotRemoved) {
    const fs::path caches = home() / "Library/Caches";
    auto approved = approve(caches / "dir", caches);
    ASSERT_TRUE(approved);
    fs::rename(caches / "dir", caches / "dir.old");
    make_dirs(caches / "dir/new");
    const auto done = tree::remove_at(approved->parent.get(), approved->name, approved->item);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message(), "moved or replaced since it was measured");
    EXPECT_EQ(done.error().kind(), ErrorKind::moved);
    EXPECT_TRUE(fs::exists(caches / "dir/new"));

    fs::remove_all(caches / "dir");
    make_symlink(caches / "dir.old", caches / "dir");
    const auto linked = tree::remove_at(approved->parent.get(), approved->name, approved->item);
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().message(), "symlink refused");
    EXPECT_TRUE(fs::exists(caches / "dir.old/sub"));
}

// A file listed and measured, then replaced by another file. Its removal unlinks by name and
// would take the new one, so approval itself refuses it: replaced before approval began, and
// replaced while approval holds its folder.
TEST_F(Validate, AFileReplacedBeforeOrDuringItsApprovalIsRefused) {
    const fs::path caches = home() / "Library/Caches";
    const fs::path item = caches / "app/item";
    const auto identity = [](const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
        return Identity{st.st_dev, st.st_ino};
    };
    // The old file stays beside it, so that the new one cannot be given its number.
    const auto replace = [&] {
        fs::rename(item, caches / "app/item.old");
        write_file(item, 10);
    };
    const auto refusal = [](const Result<Approved>& r) -> std::string {
        if (r) return "approved";
        return r.error().message() + (r.error().kind() == ErrorKind::moved ? "" : " (not the moved kind)");
    };

    const Identity listed = identity(item);
    ASSERT_EQ(refusal(approve(item, caches, nullptr, nullptr, listed)), "approved") << "as it was listed";
    replace();
    EXPECT_EQ(refusal(approve(item, caches, nullptr, nullptr, listed)), tree::replaced_text);

    fs::remove(caches / "app/item.old");
    write_file(caches / "app/other", 1);
    const auto during = test::in_child_at_open(
        [&] {
            // The item's folder, as approval resolves it, is held already.
            if (!approve(caches / "app/other", caches)) return std::string("the folder is not approved");
            test::trace_from_here();
            return refusal(approve(item, caches));
        },
        fs::canonical(caches / "app").native(), replace);
    if (during.report.starts_with(test::skip_mark)) GTEST_SKIP() << during.report;
    EXPECT_TRUE(during.interrupted) << "approval never opened the item's folder";
    EXPECT_EQ(during.report, tree::replaced_text);
    EXPECT_TRUE(fs::exists(item));
}

TEST(OpenDirNoLinks, RefusesALinkInAnyComponent) {
    TempDir dir;
    const fs::path d = dir.path();
    make_dirs(d / "a/b/c");
    make_symlink(d / "a", d / "link");
    make_symlink(d / "a/b", d / "a/blink");
    struct Case {
        fs::path path;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {d / "a/b/c", std::nullopt},
        {d / "link/b/c", "symlink refused"},
        {d / "a/blink/c", "symlink refused"},
        {d / "a/blink", "symlink refused"},
        {d / "a/missing", "No such file or directory (os error 2)"},
        {d / "a/b/../b", "Invalid argument (os error 22)"},
        {"relative/path", "Invalid argument (os error 22)"},
    };
    for (const auto& c : cases) {
        for (const bool stepwise : {false, true}) {
            SCOPED_TRACE(c.path.string() + (stepwise ? " (stepwise)" : ""));
            const auto opened = stepwise ? open_dir_no_links_stepwise(c.path) : open_dir_no_links(c.path);
            if (!c.expected) {
                ASSERT_TRUE(opened) << opened.error().message();
                struct stat a {
                }, b{};
                ASSERT_EQ(::fstat(opened->get(), &a), 0);
                ASSERT_EQ(::stat(c.path.c_str(), &b), 0);
                EXPECT_EQ(a.st_ino, b.st_ino);
            } else {
                ASSERT_FALSE(opened);
                EXPECT_EQ(opened.error().message(), *c.expected);
            }
        }
    }
}

}  // namespace
}  // namespace kuzo::safety
