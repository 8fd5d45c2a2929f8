/*
 * Checks how folder trees are walked, measured, emptied and removed, and how threads and
 * descriptors are shared out for that work. Tests build a tree in a temporary folder, run the
 * engine on it and compare sizes, error texts and what is left on disk. Bodies that lower limits,
 * change the environment or need an unprivileged account run through the child helpers and report
 * back a string, where empty means success. The race tests change a tree while it is removed,
 * either from a second thread or from a hook that runs as a listing begins.
 */
#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/home.hpp"
#include "common/saturating.hpp"
#include "engine/descriptor_budget.hpp"
#include "engine/fs.hpp"
#include "engine/measure.hpp"
#include "engine/walk.hpp"
#include "engine/walk_plan.hpp"
#include "support/child_process.hpp"
#include "support/platform.hpp"
#include "support/temp_home.hpp"

namespace kuzo::engine {
namespace {

namespace fs = std::filesystem;
using test::in_child;
using test::make_dirs;
using test::make_symlink;
using test::TempDir;
using test::write_file;

constexpr std::uint64_t gib = 1ull << 30;

// Built by appending: g++ 12 warns falsely about `"literal" + std::string`.
std::string numbered(const char* prefix, std::uint64_t n) {
    std::string name = prefix;
    name += std::to_string(n);
    return name;
}

// Callers pass paths whose folders do not exist yet, so this relies on write_file to make them.
// Resizing then sets the length without writing data, which lets a test use sizes of several GiB.
void make_sparse(const fs::path& path, std::uint64_t length) {
    write_file(path, 0);
    fs::resize_file(path, length);
}

void make_fifo(const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno); }

// The question is whether the name is still in its folder, not whether it leads anywhere, so links
// are not followed.
bool exists_nofollow(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Root ignores permissions: hand `tree` to "nobody" and run `body` as that account.
std::string run_unprivileged(const TempDir& dir, const fs::path& tree, const std::function<std::string()>& body) {
    // Only root has to prepare anything; any other account already owns the tree it built. The
    // change of owner must come before the switch of account, since an ordinary account cannot
    // give itself files that belong to root.
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr) return std::string(test::skip_mark) + " no unprivileged account to switch to";
        ::chmod(dir.path().c_str(), 0755);
        if (::lchown(tree.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return "chown failed";
        // The iterator does not enter linked folders and lchown does not follow links, so nothing
        // outside the tree changes owner.
        for (const auto& e : fs::recursive_directory_iterator(tree)) {
            if (::lchown(e.path().c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return "chown failed";
        }
    }
    return test::run_unprivileged(body);
}

// ---- tree_size ------------------------------------------------------------

TEST(TreeSize, CountsApparentLengthsOfRegularFilesOnly) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& outside, const fs::path& item)> build;
        std::uint64_t expected;
    };
    // The expected sizes are lengths, not blocks in use. Two hard links to 100 bytes therefore
    // count 200, once for each name, and a sparse file counts its full 3 GiB + 7. Links and pipes
    // add nothing.
    const Case cases[] = {
        {"missing path", [](const fs::path&, const fs::path&) {}, 0},
        {"link to a big folder",
         [](const fs::path& outside, const fs::path& item) { make_symlink(outside, item); }, 0},
        {"5-byte file", [](const fs::path&, const fs::path& item) { write_file(item, 5); }, 5},
        {"empty folder", [](const fs::path&, const fs::path& item) { make_dirs(item); }, 0},
        {"10-byte file and a link to a 1 GiB file",
         [](const fs::path& outside, const fs::path& item) {
             write_file(item / "small", 10);
             make_symlink(outside / "huge", item / "link");
         },
         10},
        {"two hard links to one 100-byte file",
         [](const fs::path&, const fs::path& item) {
             write_file(item / "one", 100);
             fs::create_hard_link(item / "one", item / "two");
         },
         200},
        {"sparse file", [](const fs::path&, const fs::path& item) { make_sparse(item, 3 * gib + 7); }, 3 * gib + 7},
        {"named pipe", [](const fs::path&, const fs::path& item) { make_fifo(item); }, 0},
        {"nested folders, links, pipes and empty files",
         [](const fs::path& outside, const fs::path& item) {
             // 1000 + 0 + 24 gives the expected 1024. Following either link below would add at
             // least the 1 GiB of huge.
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
        // Trailing slashes must not change the answer. For the case where item is a link to a
        // folder, ordinary lookup of item// would enter that folder and count more than 1 GiB in
        // place of 0.
        EXPECT_EQ(tree_size((dir.path() / "item").native() + "//"), c.expected);
    }
}

TEST(TreeSize, SumSaturatesInsteadOfWrapping) {
    // Needs files of 2^62 bytes: tmpfs can hold them sparse, most disks cannot.
    char templ[] = "/dev/shm/kuzo-fs-XXXXXX";
    if (::mkdtemp(templ) == nullptr) GTEST_SKIP() << "no tmpfs at /dev/shm";
    // mkdtemp has written the real name over the X characters in templ.
    const fs::path folder = templ;
    // Four files of 2^62 - 1 bytes add up to 2^64 - 4, which still fits in 64 bits. The 10 bytes
    // of e take the sum to 2^64 + 6, which would wrap round to 6.
    const std::uint64_t quarter = 1ull << 62;
    std::error_code ec;
    for (const char* name : {"a", "b", "c", "d"}) {
        write_file(folder / name, 0);
        // After the first failure the remaining files are not resized, so ec still holds that
        // first error for the skip message.
        if (!ec) fs::resize_file(folder / name, quarter - 1, ec);
    }
    write_file(folder / "e", 10);
    const auto size = tree_size(folder);
    // The folder is not a TempDir, so nothing else removes it. This has to come before the skip
    // below, which leaves the test at once.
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
        // Mode 0300 gives write and search permission but no read permission, so the folder cannot
        // be opened for listing and its 7000 bytes stay uncounted.
        if (::chmod((tree / "unlisted").c_str(), 0300) != 0) return "chmod failed";
        const auto size = tree_size(tree);
        // 42 is 30 for visible plus 12 for open/inner.
        return size == 42 ? "" : numbered("measured ", size);
    }));
}

TEST(TreeSize, NamesNeedNotBeUtf8) {
    TempDir dir;
    // The bytes E9, FF, FE and 80 do not form valid UTF-8 where they stand in these names. Names
    // have to pass through measuring and removal as raw bytes, since a converted name would no
    // longer match the entry on disk.
    const fs::path tree = dir.path() / std::string("caf\xE9");
    write_file(tree / std::string("\xFF\xFE-file"), 17);
    write_file(tree / std::string("sub\x80") / "x", 3);
    EXPECT_EQ(tree_size(tree), 20u);
    ASSERT_TRUE(engine::remove(tree).has_value());
    EXPECT_FALSE(exists_nofollow(tree));
}

// Measures like tree_size, checks that every folder left is named in the
// descriptor handed back with it, and stops at the first folder it cannot
// open or list.
class Counter final : public walk::Visitor {
public:
    std::uint64_t bytes = 0;
    int folders_left = 0;
    // Counts the folders that could not be found again, by name, in the descriptor passed to
    // leave. Anything above 0 means the walk climbed back to the wrong parent.
    int bad_leaves = 0;
    int error = 0;

    // The lookup does not follow links, so a link is neither folder nor regular file here and is
    // passed over. An entry that cannot be looked up is passed over too and leaves error at 0.
    walk::Step entry(int dirfd, const walk::Entry& e) override {
        struct stat st {};
        if (::fstatat(dirfd, e.name, &st, AT_SYMLINK_NOFOLLOW) != 0) return walk::Step::next;
        if (S_ISDIR(st.st_mode)) return walk::Step::descend;
        if (S_ISREG(st.st_mode)) bytes += static_cast<std::uint64_t>(st.st_size);
        return walk::Step::next;
    }
    walk::Step open_failed(int, const char*, int err) override { return fail(err); }
    walk::Step list_failed(int, int err) override { return fail(err); }
    // A folder is left through its parent's descriptor. A walk that closed this parent on the way
    // down has to open it again first, and the lookup by name checks that it got back to a folder
    // that holds this entry.
    walk::Step leave(int dirfd, const char* name) override {
        struct stat st {};
        ++folders_left;
        if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) ++bad_leaves;
        return walk::Step::next;
    }

private:
    // Keeps the error number and ends the walk, so when error is not 0 the totals cover only part
    // of the tree.
    walk::Step fail(int err) {
        error = err;
        return walk::Step::stop;
    }
};

TEST(Walk, NarrowWindowsClimbBackThroughParentsAndSeeEverything) {
    TempDir dir;
    // Five levels, three sub-folders and two files in each folder.
    std::uint64_t expected = 0;
    int folders = 0;
    std::vector<fs::path> level{dir.path()};
    // The levels hold 3, 9, 27, 81 and 243 folders, 363 in all. Each has one file of 100 bytes and
    // one as long as its depth, which gives 36300 + 1641 = 37941 bytes.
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
        level = std::move(next);
    }
    // Windows of 0 to 3 are smaller than the five levels, so parents have to be closed on the way
    // down and found again on the way up. A window of 16 is larger than the tree is deep.
    for (std::size_t open_levels : {0u, 1u, 2u, 3u, 16u}) {
        SCOPED_TRACE(open_levels);
        Counter counter;
        walk::walk_below(UniqueFd(::open(dir.path().c_str(), walk::open_dir_flags())), counter, open_levels);
        EXPECT_EQ(counter.error, 0);
        EXPECT_EQ(counter.bytes, expected);
        // The starting folder is not among the 363, so this also shows that the walk makes no
        // leave call for it.
        EXPECT_EQ(counter.folders_left, folders);
        EXPECT_EQ(counter.bad_leaves, 0);
    }
    EXPECT_EQ(tree_size(dir.path()), expected);
}

// 10,000 nested folders, each with a 1-byte file and a side folder holding
// another 1-byte file. Built through descriptors: its paths exceed PATH_MAX.
std::string build_chain(const fs::path& top, int levels) {
    if (::mkdir(top.c_str(), 0700) != 0) return "mkdir failed";
    UniqueFd fd(::open(top.c_str(), O_RDONLY | O_DIRECTORY));
    // A failed open of the next folder ends the loop through the test of fd, and the last line
    // then reports it.
    for (int i = 0; i < levels && fd; ++i) {
        UniqueFd file(::openat(fd.get(), "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        if (!file || ::write(file.get(), "x", 1) != 1) return "file failed";
        if (::mkdirat(fd.get(), "s", 0700) != 0 || ::mkdirat(fd.get(), "d", 0700) != 0) return "mkdirat failed";
        // With this byte and the one in f every level holds two bytes, so a chain of n levels
        // measures 2 * n.
        UniqueFd side(::openat(fd.get(), "s/x", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        if (!side || ::write(side.get(), "y", 1) != 1) return "side file failed";
        // The next folder is opened through the old descriptor before the assignment lets go of
        // that one. The builder thus holds the same few descriptors at any depth.
        fd = UniqueFd(::openat(fd.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    return fd ? "" : "openat failed";
}

TEST(DeepTree, TenThousandLevelsAreMeasuredAndRemovedWithSixtyFourDescriptors) {
    TempDir dir;
    const fs::path top = dir.path() / "chain";
    constexpr int levels = 10000;
    ASSERT_EQ(build_chain(top, levels), "");
    EXPECT_CHILD_OK(in_child([&]() -> std::string {
        // The limit is set only after the chain is built, and inside the child, so the tests that
        // follow keep their descriptors. The walk gets fewer than 64 numbers for 10000 levels and
        // cannot keep every parent open.
        const rlimit low{64, 64};
        if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return "setrlimit failed";
        const auto size = tree_size(top);
        if (size != 2 * levels) return numbered("measured ", size);
        const auto removed = engine::remove(top);
        if (!removed) return "remove failed: " + removed.error().message();
        if (exists_nofollow(top)) return "chain still there";
        return "";
    }));
}

// Lowers the descriptor limit until only `spare` numbers are free.
std::string leave_free_descriptors(int spare) {
    // Counts the unused numbers below each limit, as inherited descriptors may leave gaps. With 0,
    // 1, 2 and 5 open and 4 wanted, limit 8 is chosen, because 3, 4, 6 and 7 are free below it.
    for (rlim_t limit = 1; limit < 4096; ++limit) {
        int free_slots = 0;
        for (rlim_t fd = 0; fd < limit; ++fd) {
            if (::fcntl(static_cast<int>(fd), F_GETFD) < 0) ++free_slots;
        }
        // Raising the limit by one adds at most one free number, so no count is jumped over and
        // the first match is the lowest limit that fits.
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
            if (auto limited = leave_free_descriptors(spare); !limited.empty()) return limited;
            // Opened after the limit is in force, so the root takes one of the spare numbers
            // itself.
            UniqueFd root(::open(top.c_str(), walk::open_dir_flags()));
            Counter count;
            // The descriptor is handed over to the walk. If it stayed open in this scope, the
            // removal further down would find one number fewer than the four it needs when spare
            // is 4.
            walk::walk_below(std::move(root), count);
            if (count.error != 0) return std::string("walk failed: ") + std::strerror(count.error);
            if (count.bytes != 2 * levels) return numbered("measured ", count.bytes);
            if (const auto size = tree_size(top); size != 2 * levels) return numbered("tree_size ", size);
            const auto removed = engine::remove(top);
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
                // Sizes run from 1 to 555 with no two alike, so skipping one file and counting
                // another twice still changes the sum. The 180 files come to 50040 bytes.
                const auto size = static_cast<std::uint64_t>(a * 100 + b * 10 + f + 1);
                write_file(d / "big" / numbered("a", a) / numbered("b", b) / numbered("f", f), size);
                big_total += size;
            }
        }
    }
    fs::create_hard_link(d / "big/a0/b0/f0", d / "big/hard");
    make_sparse(d / "big/a1/sparse", 3 * gib);
    make_symlink(d / "big/a2", d / "big/a3/link-in");
    make_symlink("/usr", d / "big/link-out");
    make_fifo(d / "big/pipe");
    // The second name of the one-byte file f0 adds 1 and the sparse file its full length. The
    // links and the pipe add nothing.
    big_total += 1 + 3 * gib;
    write_file(d / "small/x", 7);
    write_file(d / "file", 5);
    make_dirs(d / "empty");
    make_symlink(d / "big", d / "link");
    // Results come back at the index of their path. Paths may overlap: big/a4 is counted within
    // big and again by itself, and big is given twice, once with a trailing slash.
    const std::vector<fs::path> paths = {d / "big", d / "small", d / "file", d / "empty", d / "link", d / "missing",
                                         d / "big/a4", d / "big/"};
    const std::vector<std::uint64_t> expected = {big_total, 7, 5, 0, 0, 0, tree_size(d / "big/a4"), big_total};
    // tree_size has to agree with the sum worked out by hand first, because it also supplies the
    // expected value for big/a4.
    ASSERT_EQ(tree_size(d / "big"), big_total);
    for (const std::size_t threads : {1u, 2u, 4u, 8u}) {
        SCOPED_TRACE(numbered("threads: ", threads));
        EXPECT_EQ(measure(paths, threads), expected);
    }
    // With no paths there is no work for four threads to share, and the call must still return.
    EXPECT_TRUE(measure({}, 4).empty());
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
            if (::chmod((tree / numbered("d", static_cast<std::uint64_t>(i)) / "locked").c_str(), 0) != 0) {
                return "chmod failed";
            }
        }
        for (const std::size_t threads : {1u, 4u}) {
            // Eight visible files of 10 bytes make 80 for the tree, and d3 by itself makes 10. The
            // 5000 bytes in each locked folder are left out, and skipping them must not end the
            // work of a thread.
            const auto sizes = measure({tree, tree / "d3"}, threads);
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
    // The budget is 2 * 4 + 1 = 9 units, far below what four chains of 300 levels would take with
    // every parent open.
    DescriptorBudget budget(2 * walks + 1, walk::default_open_levels);
    std::vector<Counter> counts(walks);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < walks; ++i) {
        // The index is captured by value because the loop goes on changing it. Each thread writes
        // only its own element of counts, and the vector does not grow meanwhile, so no lock is
        // needed.
        threads.emplace_back([&, i] {
            // The unit is taken before the folder is opened, so the starting folder counts against
            // the budget too. Unit and descriptor then travel together, and the walk gives up
            // both.
            Lease unit = take_unit(&budget);
            UniqueFd root(::open((dir.path() / numbered("chain", i)).c_str(), walk::open_dir_flags()));
            walk::walk_below(BudgetedFd(std::move(unit), std::move(root)), counts[i], walk::default_open_levels, &budget);
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& count : counts) {
        EXPECT_EQ(count.error, 0) << std::strerror(count.error);
        EXPECT_EQ(count.bytes, 2u * levels);
    }
    for (std::size_t i = 0; i < walks; ++i) EXPECT_TRUE(engine::remove(dir.path() / numbered("chain", i)).has_value());
    // Every descriptor was given back.
    std::size_t free = 0;
    while (budget.try_take()) ++free;
    // A unit still held by one of the walks would make this count fall short of 9.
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
        // With a single thread the sizes could come out right without any sharing of descriptors,
        // so such a plan counts as a failure here.
        if (plan_walks(4).threads < 2) return "no room for several threads under 64 descriptors";
        const auto sizes = measure(paths, 4);
        // Two bytes for each level: 10000 levels give 20000 and 400 levels give 800.
        if (sizes != std::vector<std::uint64_t>{20000, 800, 800, 800, 800}) return numbered("measured ", sizes[0]);
        return "";
    }));
    // Paths this long are beyond what the temporary folder's own clean-up can reach.
    for (const auto& path : paths) EXPECT_TRUE(engine::remove(path).has_value());
}

TEST(WalkPlan, DescriptorsStayWithinTheLimit) {
    struct Case {
        rlim_t limit;
        std::size_t wanted;
        bool several;
    } cases[] = {{1024, 8, true}, {64, 4, true}, {64, 8, true}, {256, 16, true}, {24, 4, false}, {1024, 1, false}};
    // The last two cases expect one thread for different reasons: a limit of 24 is too low for
    // several, and in the other only one was wanted.
    for (const auto& c : cases) {
        SCOPED_TRACE(numbered("limit ", c.limit) + numbered(", wanted ", c.wanted));
        EXPECT_CHILD_OK(in_child([&]() -> std::string {
            const rlimit low{c.limit, c.limit};
            if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return "setrlimit failed";
            const WalkPlan plan = plan_walks(c.wanted);
            if ((plan.threads > 1) != c.several) return numbered("threads ", plan.threads);
            if (plan.threads == 1) return "";
            if (plan.threads > c.wanted) return "more threads than wanted";
            // At least 8 numbers below the limit must stay outside the budget. Under a limit of 64
            // the plan may use at most 56.
            if (plan.descriptors + 8 > c.limit) return numbered("budget ", plan.descriptors);
            // The least budget is two units for each thread, plus handed_over, plus one. With 4
            // threads and a handed_over of 4 that makes 13.
            if (plan.descriptors < 2 * plan.threads + plan.handed_over + 1) return "budget too small to progress";
            if (plan.open_levels < 1 || plan.open_levels > walk::default_open_levels) return "bad window";
            return "";
        }));
    }
}

TEST(WalkPlan, DefaultWalkersOutnumberCoresWithinACapAndKuzoThreadsOverrides) {
    // sysconf gives -1 when it cannot tell, and max turns that into one core.
    const long cores = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
    const auto removers = static_cast<std::size_t>(std::min(cores, 8L));
    // An empty value, 0, x3 and 1000 all fall back to the default, 3 is taken as it stands, and
    // 100 is cut to 64. A number that is too large is thus either capped or ignored, depending on
    // its size.
    struct Case {
        const char* env;      // nullptr: unset
        std::size_t walkers;  // 0: the default
        std::size_t removers;
    } cases[] = {{nullptr, 0, removers}, {"", 0, removers},  {"0", 0, removers}, {"x3", 0, removers},
                 {"1000", 0, removers},  {"3", 3, 3},        {"100", 64, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env == nullptr ? "unset" : c.env);
        // The variable is changed in the child, so the setting of one case does not reach the next
        // or any later test.
        EXPECT_CHILD_OK(in_child([&]() -> std::string {
            if (c.env == nullptr) {
                ::unsetenv("KUZO_THREADS");
            } else {
                ::setenv("KUZO_THREADS", c.env, 1);
            }
            const std::size_t walkers = wanted_threads();
            if (c.walkers != 0 && walkers != c.walkers) return numbered("walkers ", walkers);
            // The default must lie between 8 and 16 and not below the number of cores, up to 16.
            // On 4 cores 8 to 16 pass, on 12 cores 12 to 16, and on 32 cores only 16.
            if (c.walkers == 0 && (walkers < 8 || walkers > 16 || walkers < std::min<std::size_t>(cores, 16)))
                return numbered("default walkers ", walkers);
            if (removal_threads() != c.removers) return numbered("removers ", removal_threads());
            return "";
        }));
    }
}

// Bind mounts stand for any other file system mounted inside a cache folder.
using test::BindMount;

TEST(OtherFileSystem, IsNeitherMeasuredNorRemoved) {
    TempDir outside;
    TempDir dir;
    write_file(outside.path() / "precious/a", 1000);
    write_file(outside.path() / "precious/deeper/b", 1000);
    const fs::path tree = dir.path() / "tree";
    write_file(tree / "own", 10);
    make_dirs(tree / "sub/mnt");
    make_dirs(dir.path() / "mnt");
    // Here the mount point is itself the item handed over, while inner lies two levels down inside
    // a tree.
    BindMount inner(outside.path(), tree / "sub/mnt");
    if (!inner.mounted()) GTEST_SKIP() << inner.why_not();
    BindMount whole(outside.path(), dir.path() / "mnt");
    ASSERT_TRUE(whole.mounted());

    EXPECT_EQ(tree_size(tree), 10u);
    EXPECT_EQ(tree_size(dir.path() / "mnt"), 0u) << "a mount point is not this file system's";
    const auto removed = engine::remove(tree);
    ASSERT_FALSE(removed);
    // The walk reports the mount as an error and does not pass over it in silence, as measuring
    // does. Whether own survives the attempt is not checked, only that the outside data does.
    EXPECT_EQ(removed.error().message(), "Invalid cross-device link (os error 18)");
    const auto whole_removed = engine::remove(dir.path() / "mnt");
    ASSERT_FALSE(whole_removed);
    EXPECT_EQ(whole_removed.error().message(), "Invalid cross-device link (os error 18)");
    EXPECT_EQ(tree_size(outside.path()), 2000u);

    // A cache folder that is a link onto the other file system is measured and cleaned there.
    write_file(dir.path() / "mnt/cache/item/f", 7);
    make_symlink(dir.path() / "mnt/cache", dir.path() / "linked-cache");
    // A link is refused only when it is the item itself. Here it is a folder on the way to the
    // item, and such links are followed.
    EXPECT_EQ(tree_size(dir.path() / "linked-cache/item"), 7u);
    EXPECT_TRUE(engine::remove(dir.path() / "linked-cache/item"));
    EXPECT_FALSE(exists_nofollow(outside.path() / "cache/item"));
}

// ---- remove ---------------------------------------------------------------

constexpr walk::Listing both_listings[] = {walk::Listing::streamed, walk::Listing::batched};

const char* listing_name(walk::Listing listing) {
    return listing == walk::Listing::batched ? "batched listing" : "streamed listing";
}

// `remove_at` of `item` in its parent's descriptor; `at_listing(n)` runs as
// the walk begins to read its n-th folder.
Result<void> remove_with(const fs::path& item, walk::Listing listing, const std::function<void(int)>& at_listing = {},
                         walk::Counts* counts = nullptr) {
    // Removal starts from the open parent and the item's bare name, so item needs a parent part
    // and must not end in a slash, which would leave the name empty.
    UniqueFd parent(::open(item.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    RemovalWalk how;
    how.listing = listing;
    how.counts = counts;
    int listings = 0;
    // Without a callback the hook stays unset. Otherwise the walk's own argument is dropped and
    // the callback gets 1, 2, 3 and so on.
    if (at_listing) how.listing_starts = [&](int) { at_listing(++listings); };
    return remove_at(parent.get(), item.filename().native(), std::nullopt, how);
}


TEST(Remove, SingleItemsByType) {
    TempDir dir;
    const fs::path target = dir.path() / "target";
    write_file(target, 64);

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
        {"link to a folder, named with a trailing slash",
         [&](const fs::path& p) { make_symlink(dir.path(), p); }, "symlink refused", true, "/"},
        {"link to a folder, named with a final dot",
         [&](const fs::path& p) { make_symlink(dir.path(), p); }, "Invalid argument (os error 22)", true, "/."},
        {"named pipe", [](const fs::path& p) { make_fifo(p); }, "", true},
        {"missing path", [](const fs::path&) {}, "No such file or directory (os error 2)", false},
        {"empty folder", [](const fs::path& p) { make_dirs(p); }, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path item = dir.path() / "item";
        c.build(item);
        // A final dot gives error 22, invalid argument, and not the refusal of a link, since the
        // last part of the path is then the dot. In both cases the link must still be there
        // afterwards.
        const auto result = engine::remove(item.native() + c.suffix);
        if (c.error.empty()) {
            EXPECT_TRUE(result.has_value()) << result.error().message();
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().message(), c.error);
        }
        EXPECT_EQ(exists_nofollow(item), c.stays);
        std::error_code ec;
        fs::remove(item, ec);
    }
    // Neither the link to this file nor its removal may have touched the 64 bytes.
    EXPECT_EQ(tree_size(target), 64u);
}

TEST(Remove, FolderGoesWithEverythingBeneathButNothingItLinksTo) {
    TempDir dir;
    const fs::path outside = dir.path() / "outside";
    write_file(outside / "keep", 100);
    const fs::path tree = dir.path() / "tree";
    write_file(tree / "a/b/c/file", 10);
    write_file(tree / "a/hard", 10);
    fs::create_hard_link(tree / "a/hard", dir.path() / "hard-outside");
    make_dirs(tree / "empty/also-empty");
    make_symlink(outside, tree / "a/b/to-outside-dir");
    make_symlink(outside / "keep", tree / "a/to-outside-file");
    // This link leads nowhere, so it has to be removed as an entry, without any attempt to open or
    // resolve it.
    make_symlink(tree / "nowhere", tree / "dangling");
    make_fifo(tree / "a/b/pipe");
    make_sparse(tree / "sparse", gib);

    ASSERT_TRUE(engine::remove(tree).has_value());
    EXPECT_FALSE(exists_nofollow(tree));
    EXPECT_EQ(tree_size(outside), 100u);
    // Unlinking takes away only the name inside the tree, so the file keeps its 10 bytes under the
    // name outside.
    EXPECT_EQ(tree_size(dir.path() / "hard-outside"), 10u);
}

TEST(Remove, FirstFailureStopsAndWhatWasRemovedStaysRemoved) {
    TempDir dir;
    const fs::path tree = dir.path() / "tree";
    write_file(tree / "loose", 1);
    write_file(tree / "locked/inner", 1);
    EXPECT_CHILD_OK(run_unprivileged(dir, tree, [&]() -> std::string {
        // With 0500 the folder can still be read and entered. The failure therefore comes from
        // removing inner, after the walk has gone into the folder.
        if (::chmod((tree / "locked").c_str(), 0500) != 0) return "chmod failed";
        const auto result = engine::remove(tree);
        if (result) return "removal of a write-protected folder succeeded";
        if (result.error().message() != "Permission denied (os error 13)") return result.error().message();
        // What went before the failure is not restored, so loose is gone while locked/inner and
        // the folders above it remain.
        if (exists_nofollow(tree / "loose")) return "files before the failure were not removed";
        if (!exists_nofollow(tree / "locked/inner") || !exists_nofollow(tree)) return "protected entries vanished";
        return "";
    }));
}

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
    // In the last case an exchange puts the open folder below outside, where its parent entry
    // leads to another l19. Every name on the way up matches the tree's own, so names alone cannot
    // show that the walk has left the tree.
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
                // 24 nested folders with six files each keep the walk below the exchanged folder
                // for a while, so that exchanges can fall in the middle of it.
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
                    // A walk that climbed back into the outside tree would next take up the
                    // waiting z there and remove keep. The list of kept paths has one such file
                    // for each of the 20 levels.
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
                    // The flag carries no other data, so relaxed order is enough; the join further
                    // down is what orders the helper's work before the checks.
                    while (!done.load(std::memory_order_relaxed)) {
                        test::exchange_paths(folder, other);
                    }
                });
                // The files in the tree are tiny and huge alone has 1 GiB, so a sum that reaches
                // this value shows that measuring strayed into the outside folder.
                for (int i = 0; i < 3; ++i) EXPECT_LT(tree_size(tree), gib);
                [[maybe_unused]] const auto result = remove_with(tree, listing);  // may fail: the tree keeps changing
                done = true;
                // The helper must be joined before the assertions below. A failing assertion
                // returns from the test, and destroying a thread that is still joinable ends the
                // whole process.
                swapper.join();

                for (const auto& path : kept) ASSERT_TRUE(exists_nofollow(path)) << path << " in round " << round;
                ASSERT_EQ(tree_size(outside / "huge"), gib);
            }
        }
    }
}

// ---- trees that change during their removal; batched listing --------------

std::vector<std::string> listing_order(const fs::path& folder) {
    std::vector<std::string> names;
    DirHandle d(::opendir(folder.c_str()));
    while (const dirent* e = ::readdir(d.get())) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    return names;
}


// The iterator throws when the folder is missing, so counting in the new place also shows that the
// move took place.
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
                for (int f = 0; f < files_each; ++f) write_file(dir.path() / "tree/a" / numbered("d", d) / numbered("f", f), 1);
            }
            // Only the last part of the path is kept: tree goes to elsewhere/tree and tree/a to
            // elsewhere/a. The folder elsewhere has to exist before the rename.
            const fs::path moved_to = dir.path() / "elsewhere" / c.moved.filename();
            make_dirs(moved_to.parent_path());
            // Listings: "tree", "a", the first folder below (read twice when
            // batched, the second time to find it empty), then the second one.
            const int second_folder = listing == walk::Listing::batched ? 5 : 4;
            // The rename runs inside the hook, between opening a folder and reading it, so it
            // happens at the same step in every run and does not depend on timing.
            const auto result = remove_with(dir.path() / "tree", listing, [&](int n) {
                if (n == second_folder) fs::rename(dir.path() / c.moved, moved_to);
            });
            ASSERT_FALSE(result.has_value());
            // Of the 200 files, 160 must be left: eight of the ten folders with 20 files each.
            EXPECT_EQ(result.error().message(), "moved during removal");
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
        // Comparing inode numbers alone is enough here, because the entries of a temporary folder
        // lie on one file system.
        if (::lstat(e.path().c_str(), &st) == 0 && st.st_ino == open.st_ino) return e.path();
    }
    // The function returns a path, so it cannot use the ASSERT macros, which return nothing. The
    // failure is recorded and an empty path goes back.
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
    // Four folders are listed: tree, sub, sub/deeper and other. The last listing is therefore the
    // 4th when streamed and the 8th when batched, where each folder is read twice. The 2nd is the
    // first sub-folder in both.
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
            // remove_with would pass on a count only, but the first case needs the descriptor
            // itself to find out which sub-folder is being listed.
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
                // A move at an earlier listing would be noticed at the next folder and give
                // another error. Only after the last one does the final removal of the item meet
                // the missing name.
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
    // The sub-folders make the walk leave the large folder and come back, so emptying has to carry
    // on there after a descent.
    for (int d = 0; d < 3; ++d) write_file(tree / numbered("sub", d) / "data", 1);
    walk::Counts counts;
    const auto result = remove_with(tree, walk::Listing::batched, {}, &counts);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_FALSE(exists_nofollow(tree));
    EXPECT_LE(counts.largest_batch, walk::batch_bytes);
    // Each entry takes its name, a kind byte and a NUL: the names cannot fit in fewer reads.
    EXPECT_GE(counts.listings, std::size_t{files} * (std::string("file-12345").size() + 2) / walk::batch_bytes);
}

// ---- empty_directory --------------------------------------------------------


// `empty_directory`, or with a chosen listing `empty_directory_at`.
Result<void> empty_with(const fs::path& folder, std::optional<walk::Listing> listing) {
    // The test for an empty optional has to come first, because the listing is read from it below.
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
        // This must succeed although the pipe stays: an entry that is passed over is not an error.
        ASSERT_TRUE(empty_with(folder, listing).has_value());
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
        // Nine names are recorded before the call, as the link may stand anywhere among them.
        // Should it come first, nothing at all may be removed.
        const auto order = listing_order(folder);

        const auto result = empty_with(folder, listing);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(), "symlink refused");
        bool after_link = false;
        for (const auto& name : order) {
            after_link = after_link || name == "link";
            // Both sides are checked: names before the link must be gone, and the link and the
            // names after it must still exist.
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
    // Block size times block count gives the bytes: 4096 * 1000 in total and 4096 * 250 free.
    EXPECT_EQ(disk_space_from({4096, 1000, 250}), (DiskSpace{4096000, 1024000}));
    // The two products are capped separately. The total would be 2^70 and becomes the largest
    // 64-bit value, while the free part is 2^63 and stays as it is.
    EXPECT_EQ(disk_space_from({1ull << 20, 1ull << 50, 1ull << 43}), (DiskSpace{u64_max, 1ull << 63}));
}

class HomeFolder : public test::TempHome {};

TEST_F(HomeFolder, ComesFromHomeElseFromTheAccountRecord) {
    EXPECT_EQ(kuzo::home(), home());
    ::setenv("HOME", "", 1);
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    const auto found = kuzo::home();
    ASSERT_TRUE(found.has_value());
    // An empty HOME must not be returned as an empty path; the folder on record for the current
    // user id takes its place.
    EXPECT_EQ(*found, fs::path(account->pw_dir));
}

TEST(IsDirectory, FollowsLinksAndTreatsMissingAsNot) {
    TempDir dir;
    make_dirs(dir.path() / "real");
    write_file(dir.path() / "file", 1);
    make_symlink(dir.path() / "real", dir.path() / "to-real");
    // The target gone is not created, so following this link ends at a missing name.
    make_symlink(dir.path() / "gone", dir.path() / "dangling");
    EXPECT_TRUE(engine::is_directory(dir.path() / "real"));
    EXPECT_TRUE(engine::is_directory(dir.path() / "to-real"));
    EXPECT_FALSE(engine::is_directory(dir.path() / "file"));
    EXPECT_FALSE(engine::is_directory(dir.path() / "dangling"));
    EXPECT_FALSE(engine::is_directory(dir.path() / "missing"));
}

}  // namespace
}  // namespace kuzo::engine
