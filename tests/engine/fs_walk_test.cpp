/*
 * Measures trees of known size and compares the sums, first through tree_size, then through a
 * visitor defined here that is driven by walk_below, and then through measure on several threads.
 * Deep chains of folders, built by one shared helper, force the walk to close parents and find its
 * way back while descriptors are scarce. Tests that lower the descriptor limit, change
 * KUZO_THREADS or give up root do so in a child process, so the test program itself keeps its
 * settings. Such a body returns an empty string for success and otherwise the text of the failure.
 * The last tests check how threads and descriptors are shared out under a given limit.
 */
#include "fs_fixture.hpp"

namespace kuzo::tree {
namespace {

// ---- tree_size ------------------------------------------------------------

TEST(TreeSize, CountsApparentLengthsOfRegularFilesOnly) {
    // `build` creates `item` as it likes; `outside` already holds a 1 GiB file and a 4096-byte
    // one, so a link followed by mistake shows up clearly in the sum.
    struct Case {
        const char* name;
        std::function<void(const fs::path& outside, const fs::path& item)> build;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {"missing path", [](const fs::path&, const fs::path&) {}, 0},
        {"link to a big folder", [](const fs::path& outside, const fs::path& item) { make_symlink(outside, item); }, 0},
        {"5-byte file", [](const fs::path&, const fs::path& item) { write_file(item, 5); }, 5},
        {"empty folder", [](const fs::path&, const fs::path& item) { make_dirs(item); }, 0},
        {"10-byte file and a link to a 1 GiB file",
         [](const fs::path& outside, const fs::path& item) {
             write_file(item / "small", 10);
             make_symlink(outside / "huge", item / "link");
         },
         10},
        {"two hard links to one 100-byte file, and an empty file with two names",
         [](const fs::path&, const fs::path& item) {
             // Two names of one file add its 100 bytes once, even though they are in different
             // folders.
             write_file(item / "one", 100);
             make_dirs(item / "sub");
             fs::create_hard_link(item / "one", item / "sub/two");
             write_file(item / "empty", 0);
             fs::create_hard_link(item / "empty", item / "sub/also-empty");
         },
         100},
        {"sparse file", [](const fs::path&, const fs::path& item) { make_sparse(item, 3 * gib + 7); }, 3 * gib + 7},
        {"named pipe", [](const fs::path&, const fs::path& item) { make_fifo(item); }, 0},
        {"nested folders, links, pipes and empty files",
         [](const fs::path& outside, const fs::path& item) {
             // Only 1000 + 24 bytes count; the empty files, links, pipe and folders add nothing.
             write_file(item / "a/b/c/deep", 1000);
             write_file(item / "a/b/empty", 0);
             write_file(item / "a/top", 24);
             make_dirs(item / "a/b/c/void");
             make_symlink(outside, item / "a/b/to-outside");
             make_symlink(outside / "huge", item / "a/to-huge");
             make_fifo(item / "a/b/pipe");
         },
         1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path outside = dir.path() / "outside";
        make_sparse(outside / "huge", gib);
        write_file(outside / "more/file", 4096);
        c.build(outside, dir.path() / "item");
        EXPECT_EQ(tree_size(dir.path() / "item"), c.expected);
        // Trailing slashes must not change the answer, although the system itself would follow a
        // link named this way and would reject a regular file.
        EXPECT_EQ(tree_size((dir.path() / "item").native() + "//"), c.expected);
    }
}

TEST(TreeSize, SumSaturatesInsteadOfWrapping) {
    // Needs files of 2^62 bytes: tmpfs can hold them sparse, most disks cannot.
    char templ[] = "/dev/shm/kuzo-fs-XXXXXX";
    // mkdtemp writes the final name into `templ`, which therefore has to be a writable array.
    if (::mkdtemp(templ) == nullptr) GTEST_SKIP() << "no tmpfs at /dev/shm";
    const fs::path folder = templ;
    // Four files of 2^62 - 1 bytes add up to 2^64 - 4, which still fits; the 10 bytes of `e` push
    // the sum past the end. Wrapping would give 6, saturating gives the maximum.
    const std::uint64_t quarter = 1ull << 62;
    std::error_code ec;
    for (const char* name : {"a", "b", "c", "d"}) {
        write_file(folder / name, 0);
        // Once one resize has failed the others are skipped, since a later success would clear
        // `ec` and hide the reason for skipping the test.
        if (!ec) fs::resize_file(folder / name, quarter - 1, ec);
    }
    write_file(folder / "e", 10);
    const auto size = tree_size(folder);
    // Done before the skip and the check, so the folder does not stay behind in shared memory
    // whichever way the test ends.
    fs::remove_all(folder);
    if (ec) GTEST_SKIP() << "file system cannot hold such sparse files: " << ec.message();
    EXPECT_EQ(size, u64_max);
}

TEST(TreeSize, UnreadableSubFolderIsSkippedAndTheRestCounted) {
    TempDir dir;
    const fs::path tree = dir.path() / "tree";
    write_file(tree / "visible", 30);
    write_file(tree / "open/inner", 12);
    write_file(tree / "locked/hidden", 5000);
    write_file(tree / "unlisted/hidden", 7000);
    EXPECT_CHILD_OK(run_unprivileged(dir, tree, [&]() -> std::string {
        // Neither listable nor enterable, and listable but not enterable.
        if (::chmod((tree / "locked").c_str(), 0) != 0) return "chmod failed";
        // Mode 0300 gives the owner write and search permission but not read, so the names in the
        // folder cannot be listed.
        if (::chmod((tree / "unlisted").c_str(), 0300) != 0) return "chmod failed";
        const auto size = tree_size(tree);
        // 30 + 12 bytes are readable; the 5000 and 7000 in the two closed folders must be left out
        // without failing the whole measurement.
        return size == 42 ? "" : numbered("measured ", size);
    }));
}

TEST(TreeSize, NamesNeedNotBeUtf8) {
    TempDir dir;
    // A lone 0xE9 byte is not valid UTF-8. Names are plain bytes to the system, so the walk has to
    // hand them back unchanged to open or delete the entry.
    const fs::path tree = dir.path() / std::string("caf\xE9");
    write_file(tree / std::string("\xFF\xFE-file"), 17);
    write_file(tree / std::string("sub\x80") / "x", 3);
    EXPECT_EQ(tree_size(tree), 20u);
    ASSERT_TRUE(tree::remove(tree).has_value());
    EXPECT_FALSE(exists_nofollow(tree));
}

// Measures like tree_size, checks that every folder left is named in the
// descriptor handed back with it, and stops at the first folder it cannot
// open or list.
class Counter final : public walk::Visitor {
public:
    std::uint64_t bytes = 0;
    int folders_left = 0;
    // Counts calls to `leave` whose name is not a folder in the descriptor given with it, which is
    // what climbing back into the wrong parent would cause.
    int bad_leaves = 0;
    // The errno of the failure that stopped the walk, or 0 if it ran to its end.
    int error = 0;

    // Links are not followed, and an entry that cannot be examined is passed over. Unlike
    // tree_size this adds a file once for each of its names, so it suits only trees without hard
    // links.
    walk::Decision entry(int dirfd, const walk::Entry& e) override {
        struct stat st {};
        if (::fstatat(dirfd, e.name, &st, AT_SYMLINK_NOFOLLOW) != 0) return walk::Decision::next;
        if (S_ISDIR(st.st_mode)) return walk::Decision::descend;
        if (S_ISREG(st.st_mode)) bytes += static_cast<std::uint64_t>(st.st_size);
        return walk::Decision::next;
    }
    // Stopping here, where tree_size would skip the folder, makes a walk that ran out of
    // descriptors visible as an error instead of a sum that is too small.
    walk::Decision open_failed(int, const char*, int err) override { return fail(err); }
    walk::Decision list_failed(int, int err) override { return fail(err); }
    walk::Decision leave(int dirfd, const char* name) override {
        struct stat st {};
        ++folders_left;
        // The name is looked up again in `dirfd`, so the check fails unless that descriptor is the
        // parent of the folder just finished.
        if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) ++bad_leaves;
        return walk::Decision::next;
    }

private:
    walk::Decision fail(int err) {
        error = err;
        return walk::Decision::stop;
    }
};

// The window is the number of folder levels the walk may keep open. With fewer than the five
// levels of this tree it has to close parents and reopen them on the way back, and the results
// must not depend on it.
TEST(Walk, NarrowWindowsClimbBackThroughParentsAndSeeEverything) {
    TempDir dir;
    // Five levels, three sub-folders and two files in each folder.
    std::uint64_t expected = 0;
    // Ends at 3 + 9 + 27 + 81 + 243 = 363. The starting folder is not among them, and the walk
    // does not report leaving it either. The expected size is 363 × 100 plus 1641 for the `f1`
    // files, 37941 bytes.
    int folders = 0;
    std::vector<fs::path> level{dir.path()};
    for (int depth = 1; depth <= 5; ++depth) {
        std::vector<fs::path> next;
        for (const auto& parent : level) {
            for (int i = 0; i < 3; ++i) {
                const fs::path child = parent / numbered("d", i);
                write_file(child / "f1", static_cast<std::uint64_t>(depth));
                write_file(child / "f2", 100);
                expected += static_cast<std::uint64_t>(depth) + 100;
                ++folders;
                next.push_back(child);
            }
        }
        // The folders just made become the parents of the next depth.
        level = std::move(next);
    }
    // A window of 0 must still work, and 16 is wider than the tree is deep, so there no parent
    // needs closing.
    for (std::size_t open_levels : {0u, 1u, 2u, 3u, 16u}) {
        SCOPED_TRACE(open_levels);
        // A new counter for each window, because its figures add up over its whole life.
        Counter counter;
        walk::walk_below(UniqueFd(::open(dir.path().c_str(), walk::open_dir_flags())), counter, open_levels);
        EXPECT_EQ(counter.error, 0);
        EXPECT_EQ(counter.bytes, expected);
        EXPECT_EQ(counter.folders_left, folders);
        EXPECT_EQ(counter.bad_leaves, 0);
    }
    EXPECT_EQ(tree_size(dir.path()), expected);
}

// 10,000 nested folders, each with a 1-byte file and a side folder holding
// another 1-byte file. Built through descriptors: its paths exceed PATH_MAX.
std::string build_chain(const fs::path& top, int levels) {
    // Returns an empty string on success. Each level adds 2 bytes, one in `f` and one in `s/x`, so
    // the whole chain measures 2 × `levels`; the innermost `d` stays empty.
    if (::mkdir(top.c_str(), 0700) != 0) return "mkdir failed";
    UniqueFd fd(::open(top.c_str(), O_RDONLY | O_DIRECTORY));
    for (int i = 0; i < levels && fd; ++i) {
        UniqueFd file(::openat(fd.get(), "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        if (!file || ::write(file.get(), "x", 1) != 1) return "file failed";
        if (::mkdirat(fd.get(), "s", 0700) != 0 || ::mkdirat(fd.get(), "d", 0700) != 0) return "mkdirat failed";
        UniqueFd side(::openat(fd.get(), "s/x", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        if (!side || ::write(side.get(), "y", 1) != 1) return "side file failed";
        // The next folder is opened relative to the current one before the assignment closes the
        // latter. Few descriptors are open at a time, and no path grows with the depth.
        fd = UniqueFd(::openat(fd.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    // Covers the first open as well as the last: the loop ends early as soon as `fd` is empty.
    return fd ? "" : "openat failed";
}

TEST(DeepTree, TenThousandLevelsAreMeasuredAndRemovedWithSixtyFourDescriptors) {
    TempDir dir;
    const fs::path top = dir.path() / "chain";
    constexpr int levels = 10000;
    ASSERT_EQ(build_chain(top, levels), "");
    EXPECT_CHILD_OK(in_child([&]() -> std::string {
        const rlimit low{64, 64};
        // This lowers the hard limit too, which an ordinary process cannot raise again, hence the
        // child. With 64 descriptors for 10000 levels most parents cannot stay open.
        if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return "setrlimit failed";
        const auto size = tree_size(top);
        if (size != 2 * levels) return numbered("measured ", size);
        const auto removed = tree::remove(top);
        if (!removed) return "remove failed: " + removed.error().message();
        if (exists_nofollow(top)) return "chain still there";
        return "";
    }));
}

// Lowers the descriptor limit until only `spare` numbers are free.
std::string leave_free_descriptors(int spare) {
    // Tries limits from below. Raising the limit by one adds at most one free number, so the count
    // cannot jump over `spare`. With 0, 1 and 2 open and 4 wanted, the search stops at 7, which
    // leaves 3 to 6 free.
    for (rlim_t limit = 1; limit < 4096; ++limit) {
        int free_slots = 0;
        for (rlim_t fd = 0; fd < limit; ++fd) {
            // fcntl fails for a number that is not open, which makes it a cheap test for a free
            // one.
            if (::fcntl(static_cast<int>(fd), F_GETFD) < 0) ++free_slots;
        }
        if (free_slots == spare) {
            const rlimit low{limit, limit};
            return ::setrlimit(RLIMIT_NOFILE, &low) == 0 ? "" : "setrlimit failed";
        }
    }
    return "no such limit";
}

// Out of descriptors the walk narrows its window and retries. Removal needs four: the
// parent, the starting folder, the folder being listed and one more.
TEST(DeepTree, MeasuredAndRemovedWithFewDescriptors) {
    constexpr int levels = 300;
    for (const int spare : {17, 8, 4}) {
        SCOPED_TRACE(numbered("free descriptors: ", static_cast<std::uint64_t>(spare)));
        TempDir dir;
        const fs::path top = dir.path() / "chain";
        ASSERT_EQ(build_chain(top, levels), "");
        EXPECT_CHILD_OK(in_child([&]() -> std::string {
            // Has to come before any folder is opened in the child, because the limit is worked
            // out from the descriptors open at this moment.
            if (auto limited = leave_free_descriptors(spare); !limited.empty()) return limited;
            // Uses one of the spare numbers itself, so with 4 the walk is left with 3 for
            // everything below.
            UniqueFd root(::open(top.c_str(), walk::open_dir_flags()));
            Counter count;
            // Ownership moves to the walk, so `root` does not hold on to a number that the two
            // later steps need.
            walk::walk_below(std::move(root), count);
            if (count.error != 0) return std::string("walk failed: ") + std::strerror(count.error);
            if (count.bytes != 2 * levels) return numbered("measured ", count.bytes);
            if (const auto size = tree_size(top); size != 2 * levels) return numbered("tree_size ", size);
            const auto removed = tree::remove(top);
            if (!removed) return "remove failed: " + removed.error().message();
            if (exists_nofollow(top)) return "chain still there";
            return "";
        }));
    }
}

// ---- measuring on several threads ----------------------------------------------

TEST(Measure, SameSizesAsTreeSizeWithAnyNumberOfThreads) {
    TempDir dir;
    const fs::path& d = dir.path();
    // One wide and deep folder (work to share below it), small ones, and the odd cases.
    std::uint64_t big_total = 0;
    for (int a = 0; a < 6; ++a) {
        for (int b = 0; b < 6; ++b) {
            for (int f = 0; f < 5; ++f) {
                // The 180 files have sizes from 1 (a0/b0/f0) to 555 (a5/b5/f4), so a sum can show
                // which file was lost or counted twice.
                const auto size = static_cast<std::uint64_t>(a * 100 + b * 10 + f + 1);
                write_file(d / "big" / numbered("a", a) / numbered("b", b) / numbered("f", f), size);
                big_total += size;
            }
        }
    }
    // A second name for the 1-byte file. It leaves the size of `big` unchanged but matters when
    // the same folder is given twice.
    fs::create_hard_link(d / "big/a0/b0/f0", d / "big/hard");
    make_sparse(d / "big/a1/sparse", 3 * gib);
    make_symlink(d / "big/a2", d / "big/a3/link-in");
    make_symlink("/usr", d / "big/link-out");
    make_fifo(d / "big/pipe");
    big_total += 3 * gib;
    write_file(d / "small/x", 7);
    write_file(d / "file", 5);
    make_dirs(d / "empty");
    make_symlink(d / "big", d / "link");
    // The paths overlap on purpose. Files with a single name count again in each path that holds
    // them, so `big/a4` keeps its full size and `big/` lacks just the 1 byte already claimed by
    // `big`.
    const std::vector<fs::path> paths = {d / "big",  d / "small",   d / "file",   d / "empty",
                                         d / "link", d / "missing", d / "big/a4", d / "big/"};
    // The one file with two names counts in the first path that holds it, not again in "big/".
    const std::vector<std::uint64_t> expected = {big_total, 7, 5, 0, 0, 0, tree_size(d / "big/a4"), big_total - 1};
    // Checks the total worked out by hand against the single walk first, so that a mismatch below
    // points at the threads.
    ASSERT_EQ(tree_size(d / "big"), big_total);
    for (const std::size_t threads : {1u, 2u, 4u, 8u}) {
        SCOPED_TRACE(numbered("threads: ", threads));
        // Sizes come back in the order of the paths, whichever walk finishes first.
        EXPECT_EQ(bytes_of(measure(paths, threads)), expected);
    }
    EXPECT_TRUE(measure({}, 4).empty());
}

// A file with several names counts in the first path, in the order given, that holds one of
// them, whichever walk meets it first; every name still counts in `all_names`.
TEST(Measure, AFileWithSeveralNamesCountsOnceInTheFirstPathHoldingIt) {
    TempDir dir;
    const fs::path& d = dir.path();
    // Eight wide folders, so that the walks share each other's work and meet the names in any
    // order. `x` has a name at the top of each but the first, which holds three, found late: deep
    // down, and below a folder of many empty files.
    std::vector<fs::path> paths;
    for (int p = 0; p < 8; ++p) {
        paths.push_back(d / numbered("p", static_cast<std::uint64_t>(p)));
        for (int a = 0; a < 6; ++a) {
            for (int f = 0; f < 5; ++f) {
                write_file(paths.back() / numbered("a", static_cast<std::uint64_t>(a)) /
                               numbered("f", static_cast<std::uint64_t>(f)),
                           10);
            }
        }
    }
    write_file(d / "x", 1000);
    // Starts at 1: the first folder gets its three names further down, where a walk reaches them
    // late. It must win all the same, because it comes first in the list.
    for (std::size_t p = 1; p < paths.size(); ++p) fs::create_hard_link(d / "x", paths[p] / "x");
    // Empty files add work but no bytes, so the first folder takes longer to read while its size
    // stays easy to predict.
    for (int f = 0; f < 2000; ++f) write_file(paths[0] / "a5/many" / numbered("e", static_cast<std::uint64_t>(f)), 0);
    make_dirs(paths[0] / "a5/deep/er/still");
    for (const char* name : {"a5/deep/x", "a5/deep/er/x", "a5/deep/er/still/x"}) {
        fs::create_hard_link(d / "x", paths[0] / name);
    }
    // `y` has two names in p3 and one in p6, and a name of `x` stands alone as a path.
    write_file(paths[3] / "a4/y", 50);
    fs::create_hard_link(paths[3] / "a4/y", paths[3] / "a3/y");
    fs::create_hard_link(paths[3] / "a4/y", paths[6] / "a0/y");
    // The ninth path is a single file, whose only content is claimed by an earlier path.
    paths.push_back(d / "loose-x");
    fs::create_hard_link(d / "x", paths.back());

    // Each wide folder holds 6 × 5 files of 10 bytes, 300 in all. By default the 1000 bytes of `x`
    // appear only in `all_names`, since the first path takes them.
    std::vector<TreeBytes> expected(9, TreeBytes{300, 300 + 1000});
    // Takes `x` once, for 1300 bytes, while its three names make 3300 in `all_names`.
    expected[0] = {300 + 1000, 300 + 3000};
    // Comes before p6, so it takes the 50 bytes of `y`; both names of `y` and one of `x` count in
    // the second figure, 300 + 1000 + 100.
    expected[3] = {300 + 50, 300 + 1000 + 100};
    expected[6] = {300, 300 + 1000 + 50};
    // Nothing is left for the lone name to claim, but it is still a name.
    expected[8] = {0, 1000};
    for (const std::size_t threads : {1u, 2u, 4u, 8u}) {
        SCOPED_TRACE(numbered("threads: ", threads));
        EXPECT_EQ(measure(paths, threads), expected);
    }
    // The order decides: listed first, the lone name takes `x`.
    std::rotate(paths.begin(), paths.end() - 1, paths.end());
    const auto reordered = bytes_of(measure(paths, 4));
    EXPECT_EQ(reordered.front(), 1000u);
    EXPECT_EQ(reordered[1], 300u);
    // The same folder measured alone has its 1000 bytes again: a file is claimed only within one
    // call of measure.
    EXPECT_EQ(tree_size(paths[1]), 1300u);
}

TEST(Measure, UnreadableFoldersAreSkippedOnEveryThread) {
    TempDir dir;
    const fs::path tree = dir.path() / "tree";
    for (int i = 0; i < 8; ++i) {
        write_file(tree / numbered("d", static_cast<std::uint64_t>(i)) / "visible", 10);
        write_file(tree / numbered("d", static_cast<std::uint64_t>(i)) / "locked/hidden", 5000);
    }
    EXPECT_CHILD_OK(run_unprivileged(dir, tree, [&]() -> std::string {
        for (int i = 0; i < 8; ++i) {
            // Done as the unprivileged account inside the body, once the tree belongs to it; root
            // would read the folders regardless.
            if (::chmod((tree / numbered("d", static_cast<std::uint64_t>(i)) / "locked").c_str(), 0) != 0) {
                return "chmod failed";
            }
        }
        for (const std::size_t threads : {1u, 4u}) {
            const auto sizes = bytes_of(measure({tree, tree / "d3"}, threads));
            // Eight visible files of 10 bytes give 80, and `d3` alone gives 10 although it also
            // lies inside the first path. The locked files would add 5000 each.
            if (sizes != std::vector<std::uint64_t>{80, 10}) return numbered("measured ", sizes[0]);
        }
        return "";
    }));
}

// Four walks that together may hold only nine descriptors: each must narrow its window or
// wait for the others, and still see everything.
TEST(DeepTree, WalksSharingAFewDescriptorsSeeEverything) {
    constexpr int levels = 300;
    constexpr std::size_t walks = 4;
    TempDir dir;
    for (std::size_t i = 0; i < walks; ++i) ASSERT_EQ(build_chain(dir.path() / numbered("chain", i), levels), "");
    // Room for two descriptors per walk and one over, 9 in all, far below what four full windows
    // would take.
    DescriptorBudget budget(2 * walks + 1, walk::default_open_levels);
    // Sized before the threads start and not changed afterwards, so each thread can write to its
    // own element without a lock.
    std::vector<Counter> counts(walks);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < walks; ++i) {
        // `i` is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, i] {
            // The unit is taken before the folder is opened, so the starting folders count against
            // the budget too: four of the nine units, leaving five to share.
            Lease unit = take_unit(&budget);
            UniqueFd root(::open((dir.path() / numbered("chain", i)).c_str(), walk::open_dir_flags()));
            // The unit and the descriptor travel together, so that giving up one gives up the
            // other.
            walk::walk_below(BudgetedFd(std::move(unit), std::move(root)), counts[i], walk::default_open_levels,
                             &budget);
        });
    }
    // The counters may be read only after this, and the threads use `budget` and `counts` by
    // reference.
    for (auto& t : threads) t.join();
    for (const auto& count : counts) {
        EXPECT_EQ(count.error, 0) << std::strerror(count.error);
        EXPECT_EQ(count.bytes, 2u * levels);
    }
    for (std::size_t i = 0; i < walks; ++i) EXPECT_TRUE(tree::remove(dir.path() / numbered("chain", i)).has_value());
    // Every descriptor was given back.
    std::size_t free = 0;
    while (budget.try_take()) ++free;
    // A unit that some walk had kept would make fewer takes succeed than the budget holds.
    EXPECT_EQ(free, budget.total());
}

TEST(DeepTree, TenThousandLevelsBesideOthersOnFourThreadsWithSixtyFourDescriptors) {
    TempDir dir;
    ASSERT_EQ(build_chain(dir.path() / "deep", 10000), "");
    std::vector<fs::path> paths{dir.path() / "deep"};
    for (int i = 0; i < 4; ++i) {
        paths.push_back(dir.path() / numbered("chain", static_cast<std::uint64_t>(i)));
        ASSERT_EQ(build_chain(paths.back(), 400), "");
    }
    EXPECT_CHILD_OK(in_child([&]() -> std::string {
        const rlimit low{64, 64};
        if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return "setrlimit failed";
        // With a single thread the test would pass without any sharing of descriptors, so the plan
        // is checked first.
        if (plan_walks(4).threads < 2) return "no room for several threads under 64 descriptors";
        const auto sizes = bytes_of(measure(paths, 4));
        // Two bytes per level: 20000 for the deep chain and 800 for each chain of 400.
        if (sizes != std::vector<std::uint64_t>{20000, 800, 800, 800, 800}) return numbered("measured ", sizes[0]);
        return "";
    }));
    // Paths this long are beyond what the temporary folder's own clean-up can reach.
    for (const auto& path : paths) EXPECT_TRUE(tree::remove(path).has_value());
}

TEST(WalkPlan, DescriptorsStayWithinTheLimit) {
    struct Case {
        rlim_t limit;
        std::size_t wanted;
        // Whether more than one thread is expected. A limit of 24 is too low to share even when
        // four are wanted, and a wish for one thread is granted at any limit.
        bool several;
    } cases[] = {{1024, 8, true}, {64, 4, true}, {64, 8, true}, {256, 16, true}, {24, 4, false}, {1024, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(numbered("limit ", c.limit) + numbered(", wanted ", c.wanted));
        // One child per case, since a limit lowered to 64 could not be raised to the 256 of a
        // later case.
        EXPECT_CHILD_OK(in_child([&]() -> std::string {
            const rlimit low{c.limit, c.limit};
            if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return "setrlimit failed";
            const WalkPlan plan = plan_walks(c.wanted);
            if ((plan.threads > 1) != c.several) return numbered("threads ", plan.threads);
            // The checks below concern sharing and do not apply to a single walk.
            if (plan.threads == 1) return "";
            if (plan.threads > c.wanted) return "more threads than wanted";
            // At least 8 numbers must stay outside the budget for other use, so under a limit of
            // 64 it may be 56 at most.
            if (plan.descriptors + 8 > c.limit) return numbered("budget ", plan.descriptors);
            // Two for each thread, those set aside in `handed_over` and one more, so that some
            // walk can always go on. Four threads with nothing handed over need 9.
            if (plan.descriptors < 2 * plan.threads + plan.handed_over + 1) return "budget too small to progress";
            if (plan.open_levels < 1 || plan.open_levels > walk::default_open_levels) return "bad window";
            return "";
        }));
    }
}

TEST(WalkPlan, DefaultWalkersOutnumberCoresWithinACapAndKuzoThreadsOverrides) {
    // sysconf may return -1, which is raised to 1 here.
    const long cores = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
    const auto removers = static_cast<std::size_t>(std::min(cores, 8L));
    struct Case {
        const char* env;      // nullptr: unset
        std::size_t walkers;  // 0: the default
        // Zero, text that is not a number and 1000 are ignored in favour of the default, whereas
        // 100 is accepted and cut to 64. A valid value sets both kinds of thread.
        std::size_t removers;
    } cases[] = {{nullptr, 0, removers}, {"", 0, removers}, {"0", 0, removers}, {"x3", 0, removers},
                 {"1000", 0, removers},  {"3", 3, 3},       {"100", 64, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env == nullptr ? "unset" : c.env);
        // The variable is changed in the child only, so neither the next case nor the other tests
        // see it.
        EXPECT_CHILD_OK(in_child([&]() -> std::string {
            if (c.env == nullptr) {
                ::unsetenv("KUZO_THREADS");
            } else {
                ::setenv("KUZO_THREADS", c.env, 1);
            }
            const std::size_t walkers = wanted_threads();
            if (c.walkers != 0 && walkers != c.walkers) return numbered("walkers ", walkers);
            // The default depends on the machine, so only its bounds are checked: from 8 to 16,
            // and no fewer than the cores up to 16. With 4 cores 8 is enough, with 12 it must be
            // at least 12, with 64 exactly 16.
            if (c.walkers == 0 && (walkers < 8 || walkers > 16 || walkers < std::min<std::size_t>(cores, 16)))
                return numbered("default walkers ", walkers);
            if (removal_threads() != c.removers) return numbered("removers ", removal_threads());
            return "";
        }));
    }
}

}  // namespace
}  // namespace kuzo::tree
