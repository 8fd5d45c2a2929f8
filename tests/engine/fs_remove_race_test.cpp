#include "fs_fixture.hpp"

namespace kuzo::tree {
namespace {

// ---- trees that change during their removal; batched listing --------------

// A helper keeps exchanging a folder inside the tree with a link to the
// outside folder, or with a folder deep inside an outside tree whose names
// mirror the victim's, while the tree is measured and removed.
TEST(Remove, FolderSwappedMidWalkNeverLeadsOutside) {
    struct Case {
        const char* name;
        fs::path folder;  // relative to the tree
        fs::path other;   // relative to the test folder
        bool other_is_link;
    };
    fs::path long_way;
    for (int i = 0; i < 20; ++i) long_way /= numbered("l", i);
    const Case cases[] = {
        {"link in the same parent", "x/sub", "tree/x/link", true},
        {"link in another branch", long_way / "sub", "tree/y/link", true},
        {"folder outside whose parents have the same names", long_way / "sub", "outside" / long_way / "sub", false},
    };
    struct Listing {
        walk::Listing listing;
        int rounds;
    };
    const Listing listings[] = {{walk::Listing::streamed, 40}, {walk::Listing::batched, 20}};
    for (const auto& [listing, rounds] : listings) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + listing_name(listing));
            for (int round = 0; round < rounds; ++round) {
                TempDir dir;
                const fs::path outside = dir.path() / "outside";
                const fs::path tree = dir.path() / "tree";
                std::vector<fs::path> kept;
                fs::path nested = tree / c.folder;
                for (int depth = 0; depth < 24; ++depth) {
                    for (int i = 0; i < 6; ++i) write_file(nested / numbered("f", i), 1);
                    nested /= "n";
                }
                // Both trees carry a side folder "z" at every level of the long way,
                // made last so that it is still waiting when the walk climbs back.
                write_file(tree / c.folder.parent_path() / "z/data", 1);
                fs::path level;
                for (const auto& part : long_way) {
                    level /= part;
                    write_file(tree / level / "z/data", 1);
                    write_file(outside / level / "z/keep", 1);
                    kept.push_back(outside / level / "z/keep");
                }
                write_file(outside / "keep", 100);
                write_file(outside / "inner/deeper", 200);
                make_sparse(outside / "huge", gib);
                kept.insert(kept.end(), {outside / "keep", outside / "inner/deeper"});

                const fs::path other = dir.path() / c.other;
                if (c.other_is_link) {
                    make_symlink(outside, other);
                } else {
                    make_dirs(other);  // empty, so that removing it in the wrong place succeeds
                }

                std::atomic<bool> done{false};
                std::thread swapper([&] {
                    const fs::path folder = tree / c.folder;
                    while (!done.load(std::memory_order_relaxed)) {
                        test::exchange_paths(folder, other);
                    }
                });
                for (int i = 0; i < 3; ++i) EXPECT_LT(tree_size(tree), gib);
                [[maybe_unused]] const auto result = remove_with(tree, listing);  // may fail: the tree keeps changing
                done = true;
                swapper.join();

                for (const auto& path : kept) ASSERT_TRUE(exists_nofollow(path)) << path << " in round " << round;
                ASSERT_EQ(tree_size(outside / "huge"), gib);
            }
        }
    }
}

std::size_t files_below(const fs::path& folder) {
    std::size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder)) n += e.is_regular_file() ? 1 : 0;
    return n;
}

// Someone moves the item, or a folder in it, out of the way while it is
// being removed: the walk stops at its next folder instead of emptying the
// tree wherever it now is.
TEST(Remove, TreeMovedAwayMidRemovalLosesAtMostTheFolderBeingEmptied) {
    struct Case {
        const char* name;
        fs::path moved;  // relative to the test folder; goes to "elsewhere" below it
    };
    const Case cases[] = {{"the item itself", "tree"}, {"a folder inside it", "tree/a"}};
    constexpr int folders = 10;
    constexpr int files_each = 20;
    for (const auto listing : both_listings) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + listing_name(listing));
            TempDir dir;
            for (int d = 0; d < folders; ++d) {
                for (int f = 0; f < files_each; ++f)
                    write_file(dir.path() / "tree/a" / numbered("d", d) / numbered("f", f), 1);
            }
            const fs::path moved_to = dir.path() / "elsewhere" / c.moved.filename();
            make_dirs(moved_to.parent_path());
            // Listings: "tree", "a", the first folder below (read twice when
            // batched, the second time to find it empty), then the second one.
            const int second_folder = listing == walk::Listing::batched ? 5 : 4;
            const auto result = remove_with(dir.path() / "tree", listing, [&](int n) {
                if (n == second_folder) fs::rename(dir.path() / c.moved, moved_to);
            });
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().message(), "moved during removal");
            EXPECT_EQ(result.error().kind(), ErrorKind::moved);
            // The first folder went before the move, the second as it happened.
            EXPECT_EQ(files_below(moved_to), std::size_t{(folders - 2) * files_each});
        }
    }
}

// The entry of `folder` that is the folder open as `fd`.
fs::path entry_open_as(const fs::path& folder, int fd) {
    struct stat open {};
    EXPECT_EQ(::fstat(fd, &open), 0);
    for (const auto& e : fs::directory_iterator(folder)) {
        struct stat st {};
        if (::lstat(e.path().c_str(), &st) == 0 && st.st_ino == open.st_ino) return e.path();
    }
    ADD_FAILURE() << "no entry of " << folder << " is open";
    return {};
}

// Entries below the item may vanish while it is removed; the item itself
// vanishing before its own final removal is a failure.
TEST(Remove, WhatVanishesMeanwhileFailsOnlyWhenItIsTheItem) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& dir, int listed)> meddle;
        // The listing at which to meddle for each listing kind: a batched walk
        // reads each folder once more, to find it empty.
        int streamed_at;
        int batched_at;
        std::string error;  // empty: success
    };
    const Case cases[] = {
        {"a sub-folder removed as its listing begins",
         [](const fs::path& dir, int listed) { fs::remove_all(entry_open_as(dir / "tree", listed)); }, 2, 2, ""},
        {"the item moved away as its last listing begins",
         [](const fs::path& dir, int) { fs::rename(dir / "tree", dir / "elsewhere"); }, 4, 8,
         "No such file or directory (os error 2)"},
    };
    for (const auto listing : both_listings) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + listing_name(listing));
            TempDir dir;
            for (const char* sub : {"sub", "sub/deeper", "other"}) {
                for (int f = 0; f < 3; ++f) write_file(dir.path() / "tree" / sub / numbered("f", f), 1);
            }
            const int at = listing == walk::Listing::batched ? c.batched_at : c.streamed_at;
            int last = 0;
            UniqueFd parent(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            RemovalWalk how;
            how.listing = listing;
            how.listing_starts = [&](int listed) {
                if (++last == at) c.meddle(dir.path(), listed);
            };
            const auto result = remove_at(parent.get(), "tree", std::nullopt, how);
            if (c.error.empty()) {
                EXPECT_TRUE(result.has_value()) << result.error().message();
                EXPECT_FALSE(exists_nofollow(dir.path() / "tree"));
            } else {
                ASSERT_FALSE(result.has_value());
                EXPECT_EQ(result.error().message(), c.error);
                EXPECT_EQ(last, at) << "not the last listing";
            }
        }
    }
}

// The batched listing reads a bounded batch, removes it with the listing
// closed, and reads again: no entry is left, whatever the folder's size.
TEST(Remove, BatchedListingEmptiesALargeFolderWithABoundedBatch) {
    TempDir dir;
    const fs::path tree = dir.path() / "tree";
    constexpr int files = 20000;
    for (int f = 0; f < files; ++f) write_file(tree / numbered("file-", f), 0);
    for (int d = 0; d < 3; ++d) write_file(tree / numbered("sub", d) / "data", 1);
    walk::Counts counts;
    const auto result = remove_with(tree, walk::Listing::batched, {}, &counts);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_FALSE(exists_nofollow(tree));
    EXPECT_LE(counts.largest_batch, walk::batch_bytes);
    // Each entry takes its name, a kind byte and a NUL: the names cannot fit in fewer reads.
    EXPECT_GE(counts.listings, std::size_t{files} * (std::string("file-12345").size() + 2) / walk::batch_bytes);
}

}  // namespace
}  // namespace kuzo::tree
