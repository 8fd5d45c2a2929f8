/*
 * Builds small trees in temporary folders, removes or empties them, and compares both the returned
 * result and what is left on disk. Error messages are compared word for word, so the tests also
 * fix the wording callers see. Emptying goes through one helper that picks the path-based call or
 * the descriptor-based one with a given listing, so the same expectations hold for each route. The
 * last tests cover disk figures, the home folder and the directory check, which need no removal.
 */
#include "fs_fixture.hpp"

#include "tree/disk_space.hpp"

namespace kuzo::tree {
namespace {

// Bind mounts stand for any other file system mounted inside a cache folder.
using test::BindMount;

// A mount is a border in both directions: met inside a tree it is left out of the size and makes
// the removal fail, and named as the item itself it measures 0 and is refused.
TEST(OtherFileSystem, IsNeitherMeasuredNorRemoved) {
    TempDir outside;
    TempDir dir;
    write_file(outside.path() / "precious/a", 1000);
    write_file(outside.path() / "precious/deeper/b", 1000);
    const fs::path tree = dir.path() / "tree";
    write_file(tree / "own", 10);
    make_dirs(tree / "sub/mnt");
    make_dirs(dir.path() / "mnt");
    // Declared after the two TempDir objects, so it is destroyed before them.
    BindMount inner(outside.path(), tree / "sub/mnt");
    // Mounting may not be permitted here, which says nothing about removal, so the test is
    // skipped. Once this mount has worked, a failure of the second one is a real failure.
    if (!inner.mounted()) GTEST_SKIP() << inner.why_not();
    BindMount whole(outside.path(), dir.path() / "mnt");
    ASSERT_TRUE(whole.mounted());

    // Just `own` counts; the 2 × 1000 bytes visible through sub/mnt do not.
    EXPECT_EQ(tree_size(tree), 10u);
    EXPECT_EQ(tree_size(dir.path() / "mnt"), 0u) << "a mount point is not this file system's";
    const auto removed = tree::remove(tree);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().message(), "Invalid cross-device link (os error 18)");
    const auto whole_removed = tree::remove(dir.path() / "mnt");
    ASSERT_FALSE(whole_removed);
    EXPECT_EQ(whole_removed.error().message(), "Invalid cross-device link (os error 18)");
    // Both 1000-byte files outside are still there after the two refused removals.
    EXPECT_EQ(tree_size(outside.path()), 2000u);

    // A cache folder that is a link onto the other file system is measured and cleaned there.
    write_file(dir.path() / "mnt/cache/item/f", 7);
    make_symlink(dir.path() / "mnt/cache", dir.path() / "linked-cache");
    // The link is a parent component of the path here, not its last one, so it is followed, and
    // the item is on the same file system as the folder that holds it.
    EXPECT_EQ(tree_size(dir.path() / "linked-cache/item"), 7u);
    EXPECT_TRUE(tree::remove(dir.path() / "linked-cache/item"));
    // The item was written through the mount, so its real place is below `outside`, and that is
    // where it must be gone.
    EXPECT_FALSE(exists_nofollow(outside.path() / "cache/item"));
}

// ---- remove ---------------------------------------------------------------

TEST(Remove, SingleItemsByType) {
    TempDir dir;
    const fs::path target = dir.path() / "target";
    write_file(target, 64);

    // `stays` is independent of `error`: a named pipe is reported as a success yet left in place,
    // while a missing path is an error with nothing left.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> build;
        std::string error;  // empty = success
        bool stays;
        const char* suffix = "";  // appended to the path handed to remove
    };
    const Case cases[] = {
        {"regular file", [](const fs::path& p) { write_file(p, 9); }, "", false},
        {"symbolic link", [&](const fs::path& p) { make_symlink(target, p); }, "symlink refused", true},
        {"link to a folder", [&](const fs::path& p) { make_symlink(dir.path(), p); }, "symlink refused", true},
        {"link to a folder, named with a trailing slash", [&](const fs::path& p) { make_symlink(dir.path(), p); },
         "symlink refused", true, "/"},
        {"link to a folder, named with a final dot", [&](const fs::path& p) { make_symlink(dir.path(), p); },
         "Invalid argument (os error 22)", true, "/."},
        {"named pipe", [](const fs::path& p) { make_fifo(p); }, "", true},
        {"missing path", [](const fs::path&) {}, "No such file or directory (os error 2)", false},
        {"empty folder", [](const fs::path& p) { make_dirs(p); }, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path item = dir.path() / "item";
        c.build(item);
        // Joined as strings, so that a final "/" or "/." reaches remove exactly as written. With
        // the slash, ordinary path lookup would follow the link to the folder, yet the link must
        // still be refused.
        const auto result = tree::remove(item.native() + c.suffix);
        if (c.error.empty()) {
            EXPECT_TRUE(result.has_value()) << result.error().message();
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().message(), c.error);
        }
        EXPECT_EQ(exists_nofollow(item), c.stays);
        // Clears what the case left, so that the next one can build `item` afresh. A missing item
        // is no error for this call.
        std::error_code ec;
        fs::remove(item, ec);
    }
    // The first link case pointed at this file; its 64 bytes show that the removal did not reach
    // through.
    EXPECT_EQ(tree_size(target), 64u);
}

// Links and pipes below the item are deleted as plain entries, unlike a link or pipe that is
// itself the item, which stays.
TEST(Remove, FolderGoesWithEverythingBeneathButNothingItLinksTo) {
    TempDir dir;
    const fs::path outside = dir.path() / "outside";
    write_file(outside / "keep", 100);
    const fs::path tree = dir.path() / "tree";
    write_file(tree / "a/b/c/file", 10);
    write_file(tree / "a/hard", 10);
    // Removing one name of a file leaves its data reachable through the other, so the 10 bytes
    // must still be measured at the end.
    fs::create_hard_link(tree / "a/hard", dir.path() / "hard-outside");
    make_dirs(tree / "empty/also-empty");
    make_symlink(outside, tree / "a/b/to-outside-dir");
    make_symlink(outside / "keep", tree / "a/to-outside-file");
    make_symlink(tree / "nowhere", tree / "dangling");
    make_fifo(tree / "a/b/pipe");
    make_sparse(tree / "sparse", gib);

    ASSERT_TRUE(tree::remove(tree).has_value());
    EXPECT_FALSE(exists_nofollow(tree));
    EXPECT_EQ(tree_size(outside), 100u);
    EXPECT_EQ(tree_size(dir.path() / "hard-outside"), 10u);
}

TEST(Remove, FirstFailureStopsAndWhatWasRemovedStaysRemoved) {
    TempDir dir;
    const fs::path tree = dir.path() / "tree";
    write_file(tree / "loose", 1);
    write_file(tree / "locked/inner", 1);
    EXPECT_CHILD_OK(run_unprivileged(dir, tree, [&]() -> std::string {
        // Mode 0500 lets the owner list and enter the folder but not delete names in it, so the
        // removal fails on `inner`. It is set inside the body, after the tree has changed owner.
        if (::chmod((tree / "locked").c_str(), 0500) != 0) return "chmod failed";
        const auto result = tree::remove(tree);
        if (result) return "removal of a write-protected folder succeeded";
        if (result.error().message() != "Permission denied (os error 13)") return result.error().message();
        // `loose` must be gone even if the folder lists `locked` first, so this relies on files
        // being removed before sub-folders are entered.
        if (exists_nofollow(tree / "loose")) return "files before the failure were not removed";
        if (!exists_nofollow(tree / "locked/inner") || !exists_nofollow(tree)) return "protected entries vanished";
        return "";
    }));
}

// ---- empty_directory --------------------------------------------------------

// `empty_directory`, or with a chosen listing `empty_directory_at`.
Result<void> empty_with(const fs::path& folder, std::optional<walk::Listing> listing) {
    // Without a listing the folder is given by path; otherwise its name is looked up in its
    // parent's descriptor, which must stay open for the whole call.
    if (!listing) return empty_directory(folder);
    UniqueFd parent(::open(folder.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    RemovalWalk how;
    how.listing = *listing;
    return empty_directory_at(parent.get(), folder.filename().native(), std::nullopt, how);
}

constexpr std::optional<walk::Listing> each_way[] = {std::nullopt, walk::Listing::streamed, walk::Listing::batched};

TEST(EmptyDirectory, RemovesEveryEntryAndKeepsTheFolder) {
    for (const auto listing : each_way) {
        SCOPED_TRACE(listing ? listing_name(*listing) : "by path");
        TempDir dir;
        const fs::path folder = dir.path() / "Backup";
        write_file(folder / "one/Manifest.db", 300);
        write_file(folder / "two/a/b/c", 3);
        write_file(folder / "loose", 1);
        make_fifo(folder / "pipe");  // left in place, like any special file
        ASSERT_TRUE(empty_with(folder, listing).has_value());
        // Comparing the whole listing proves two things at once: the pipe is left, and nothing
        // else is.
        EXPECT_EQ(listing_order(folder), std::vector<std::string>{"pipe"});
    }
}

TEST(EmptyDirectory, StopsAtTheFirstLinkAndKeepsWhatFollows) {
    for (const auto listing : each_way) {
        SCOPED_TRACE(listing ? listing_name(*listing) : "by path");
        TempDir dir;
        const fs::path folder = dir.path() / "folder";
        for (int i = 0; i < 8; ++i) write_file(folder / numbered("entry", i) / "data", 5);
        make_symlink(dir.path(), folder / "link");
        // Taken before the call, because afterwards the removed names are gone. The check assumes
        // that emptying meets the entries in this same order.
        const auto order = listing_order(folder);

        const auto result = empty_with(folder, listing);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(), "symlink refused");
        bool after_link = false;
        for (const auto& name : order) {
            // The flag flips before the comparison, so the link itself is expected to stay. For
            // the order entry3, link, entry0 the expected values are false, true, true.
            after_link = after_link || name == "link";
            EXPECT_EQ(exists_nofollow(folder / name), after_link) << name;
        }
        EXPECT_TRUE(fs::is_directory(folder));
    }
}

TEST(EmptyDirectory, MissingFolderIsAnOsError) {
    TempDir dir;
    const auto result = empty_directory(dir.path() / "absent");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "No such file or directory (os error 2)");
}

// ---- disk, home, is_directory ---------------------------------------------

TEST(Disk, RootFileSystemFiguresAreSane) {
    const auto space = disk();
    ASSERT_TRUE(space.has_value()) << space.error().message();
    EXPECT_GT(space->total, 0u);
    EXPECT_LE(space->free, space->total);
}

TEST(Disk, ProductsSaturate) {
    // Block size times block counts: 4096 × 1000 = 4096000 in total and 4096 × 250 = 1024000 free.
    EXPECT_EQ(disk_space_from({4096, 1000, 250}), (DiskSpace{4096000, 1024000}));
    // 2^20 × 2^50 = 2^70 does not fit in 64 bits and is held at the maximum, while 2^20 × 2^43 =
    // 2^63 still fits and must come out exact.
    EXPECT_EQ(disk_space_from({1ull << 20, 1ull << 50, 1ull << 43}), (DiskSpace{u64_max, 1ull << 63}));
}

class HomeFolder : public test::TempHome {};

TEST_F(HomeFolder, ComesFromHomeElseFromTheAccountRecord) {
    // The qualified name is the function under test; the plain one is the fixture's member.
    EXPECT_EQ(kuzo::home(), home());
    ::setenv("HOME", "", 1);
    // HOME is now set but empty, which must count as not set, so the account record decides.
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    const auto found = kuzo::home();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, fs::path(account->pw_dir));
}

// A link is judged by its target, so one that leads to a folder is a folder and a dangling one is
// not.
TEST(IsDirectory, FollowsLinksAndTreatsMissingAsNot) {
    TempDir dir;
    make_dirs(dir.path() / "real");
    write_file(dir.path() / "file", 1);
    make_symlink(dir.path() / "real", dir.path() / "to-real");
    make_symlink(dir.path() / "gone", dir.path() / "dangling");
    EXPECT_TRUE(tree::is_directory(dir.path() / "real"));
    EXPECT_TRUE(tree::is_directory(dir.path() / "to-real"));
    EXPECT_FALSE(tree::is_directory(dir.path() / "file"));
    EXPECT_FALSE(tree::is_directory(dir.path() / "dangling"));
    EXPECT_FALSE(tree::is_directory(dir.path() / "missing"));
}

}  // namespace
}  // namespace kuzo::tree
