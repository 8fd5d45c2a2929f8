/*
 * Checks the folder walk behind tree_usage against figures that the tests work out for themselves.
 * build_tree lays out a temporary tree with awkward entries, expect_below recounts it recursively
 * with lstat, and usage_of runs the walk from an open descriptor plus its path. The first test
 * compares folders and largest files with the recount, then repeats the walk with more threads and
 * wants identical output. The later tests cover the folder limit and the bytes that a catalogue
 * marks as reclaimed. Paths are relative to the root of the walk, whose own path is the empty
 * string.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <map>

#include "tree/tree_usage.hpp"
#include "fs_fixture.hpp"

namespace kuzo::tree {
namespace {

// `totals` covers everything below a folder, `direct` just the files lying in it. That is why
// `direct.folders` stays 0 and the folders lying in it are counted in `subfolders`.
struct Expected {
    SpaceTotals totals;
    SpaceTotals direct;
    std::uint64_t subfolders = 0;
};

// Every folder's figures, counted the plain way: lstat of each entry, links never followed.
void expect_below(const fs::path& dir, const std::string& rel, std::map<std::string, Expected>& out,
                  std::vector<FileUsage>& files) {
    // Indexing creates the entry even when the folder turns out to be empty, so empty folders take
    // part in the comparison too.
    Expected& mine = out[rel];
    for (const auto& e : fs::directory_iterator(dir)) {
        struct stat st {};
        ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
        const std::string name = e.path().filename().native();
        const std::string child = rel.empty() ? name : rel + "/" + name;
        // Links and fifos match neither branch and add nothing. A hard-linked file is met once per
        // name and counted each time.
        if (S_ISREG(st.st_mode)) {
            mine.totals.bytes += static_cast<std::uint64_t>(st.st_size);
            ++mine.totals.files;
            mine.direct.bytes += static_cast<std::uint64_t>(st.st_size);
            ++mine.direct.files;
            // Empty files count in the totals above but are not expected in the list of largest
            // files.
            if (st.st_size > 0) files.push_back({child, static_cast<std::uint64_t>(st.st_size)});
        } else if (S_ISDIR(st.st_mode)) {
            ++mine.subfolders;
            expect_below(e.path(), child, out, files);
            const SpaceTotals below = out[child].totals;  // references into a map stay valid
            mine.totals.bytes += below.bytes;
            mine.totals.files += below.files;
            // The extra one is the child itself: `a5/empty` holds just `emptier`, so its own total
            // is 1 folder and it adds 2 to `a5`.
            mine.totals.folders += below.folders + 1;
        }
    }
}

// The root is 0, `a5` is 1, and `a5/empty/emptier` with its two slashes is 3.
std::size_t depth_of(const std::string& rel) {
    return rel.empty() ? 0 : static_cast<std::size_t>(std::count(rel.begin(), rel.end(), '/')) + 1;
}

UniqueFd open_folder(const fs::path& dir) { return UniqueFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

TreeUsage usage_of(const fs::path& dir, const TreeCatalogue& catalogue, TreeUsageOptions options) {
    return tree_usage(open_folder(dir), dir.string(), catalogue, options);
}

// Wide enough for idle threads to be handed folders, deeper than the open window, with what a
// walk must not count or follow.
void build_tree(const fs::path& t) {
    for (int a = 0; a < 6; ++a) {
        for (int b = 0; b < 5; ++b) {
            for (int c = 0; c < 4; ++c) {
                const fs::path dir = t / numbered("a", a) / numbered("b", b) / numbered("c", c);
                for (int f = 0; f < 3; ++f) {
                    // Each of these files gets a different size, from 1 up to 5433 (1 + 5000 + 400
                    // + 30 + 2), which keeps the ranking by size unambiguous among them.
                    write_file(dir / numbered("f", f), static_cast<std::uint64_t>(1 + a * 1000 + b * 100 + c * 10 + f));
                }
            }
        }
    }
    fs::path deep = t / "deep";
    for (int i = 0; i < 40; ++i) deep /= numbered("d", i);
    write_file(deep / "bottom", 4096);
    // The length is 67,108,864 bytes although hardly any blocks are used; the recount goes by
    // length, so this is the largest file of the tree.
    make_sparse(t / "a1/sparse", 64ull << 20);
    fs::create_hard_link(t / "a0/b0/c0/f0", t / "a2/hard");
    make_symlink("/usr", t / "a3/link-out");
    // Following this link would count everything in `a4` a second time under `a3`.
    make_symlink(t / "a4", t / "a3/link-in");
    make_symlink(t / "nowhere", t / "dangling");
    make_fifo(t / "a5/fifo");
    make_dirs(t / "a5/empty/emptier");
    // One name holds a byte that is not valid UTF-8, the other a terminal escape sequence. Paths
    // are compared byte for byte, so the walk must hand both back unchanged.
    write_file(t / "bad\xFFname/ctl\x1b[2J", 77);
    write_file(t / "zero", 0);
}

// Every name of a file with several counts, as `all_names` of a measurement.
TEST(TreeUsage, CountsWhatAMeasurementCountsOfEveryNameWhateverTheThreads) {
    TempDir dir;
    const fs::path t = dir.path() / "t";
    build_tree(t);
    std::map<std::string, Expected> expected;
    std::vector<FileUsage> files;
    expect_below(t, "", expected, files);
    // Directory order is unspecified, so equal sizes are ordered by path to make the expected list
    // unique.
    std::ranges::sort(files, [](const FileUsage& a, const FileUsage& b) {
        return a.bytes != b.bytes ? a.bytes > b.bytes : a.path < b.path;
    });
    // What remains is the sparse file and the 24 files under `a5/b4` and `a5/b3`, of 5301 to 5433
    // bytes.
    files.resize(25);

    // The limit of 10000 is far above the 163 folders at depths 0 to 3, so nothing is cut and the
    // comparison can be complete.
    const TreeUsage one =
        usage_of(t, {}, {.depth = 3, .top = 25, .folder_limit = 10000, .candidates = 0, .threads = 1});
    EXPECT_EQ(one.folders.front().totals.bytes, measure({t}, 1).front().all_names);
    EXPECT_EQ(one.files, files);
    EXPECT_EQ(one.unreadable, 0u);
    std::size_t shallow = 0;
    for (const auto& [rel, e] : expected) shallow += depth_of(rel) <= 3 ? 1 : 0;
    // Together with the lookup of each path below, the equal count catches folders that the walk
    // leaves out.
    ASSERT_EQ(one.folders.size(), shallow);
    for (const FolderUsage& f : one.folders) {
        ASSERT_TRUE(expected.contains(f.path)) << f.path;
        EXPECT_EQ(f.depth, depth_of(f.path));
        EXPECT_EQ(f.totals, expected[f.path].totals) << f.path;
        EXPECT_EQ(f.direct, expected[f.path].direct) << f.path;
        EXPECT_EQ(f.subfolders, expected[f.path].subfolders) << f.path;
        EXPECT_TRUE(f.category.empty());
    }
    for (const std::size_t threads : {2, 4, 16}) {
        const TreeUsage many =
            usage_of(t, {}, {.depth = 3, .top = 25, .folder_limit = 10000, .candidates = 0, .threads = threads});
        // The order is compared as well as the content, so results must not depend on which thread
        // finishes first.
        EXPECT_EQ(many.folders, one.folders) << threads << " threads";
        EXPECT_EQ(many.files, one.files) << threads << " threads";
    }
}

// Only the largest folders stay, and with each its parent, so that the tree still holds together.
TEST(TreeUsage, KeepsTheLargestFoldersAndTheirParents) {
    TempDir dir;
    const fs::path t = dir.path() / "t";
    build_tree(t);
    const TreeUsage all = usage_of(t, {}, {.depth = 2, .top = 0, .folder_limit = 10000, .candidates = 0, .threads = 1});
    EXPECT_TRUE(all.files.empty());
    for (const std::size_t threads : {1, 4}) {
        const TreeUsage few =
            usage_of(t, {}, {.depth = 2, .top = 0, .folder_limit = 7, .candidates = 0, .threads = threads});
        // This has to hold first, because std::equal reads as many elements from `all` as `few`
        // has.
        ASSERT_EQ(few.folders.size(), 7u);
        EXPECT_TRUE(std::equal(few.folders.begin(), few.folders.end(), all.folders.begin())) << threads;
        for (const FolderUsage& f : few.folders) {
            if (f.depth == 0) continue;
            const auto slash = f.path.rfind('/');
            // A folder at depth 1 has no slash in its path; its parent is the root, listed under
            // the empty path.
            const std::string parent = slash == std::string::npos ? "" : f.path.substr(0, slash);
            EXPECT_TRUE(std::ranges::any_of(few.folders, [&](const FolderUsage& p) { return p.path == parent; }))
                << f.path;
        }
    }
}

// Items directly in a location are measured as the walk passes them; what lies in an item, or
// in a folder that is emptied whole, counts as reclaimed in every folder above it.
TEST(TreeUsage, MeasuresCatalogueItemsOnTheWay) {
    TempDir dir;
    const fs::path t = dir.path() / "t";
    write_file(t / "Caches/app/a", 100);
    write_file(t / "Caches/app/sub/b", 20);
    write_file(t / "Caches/loose", 7);
    write_file(t / "Caches/young", 5);  // not an item: too young, say
    write_file(t / "Caches/pip/wheel/w", 300);
    write_file(t / "Backup/dev/Manifest", 4000);
    write_file(t / "Documents/d", 50000);
    TreeCatalogue catalogue;
    catalogue.locations = {{"Caches", {"Application caches", false}},
                           {"Caches/pip", {"pip cache", false}},
                           {"Backup", {"iPhone / iPad", true}}};
    // The number is the item's slot in `candidate_bytes`: 120 is 100 + 20 from the two files of
    // `app`, and `Caches/gone` does not exist, so slot 3 stays empty.
    catalogue.candidates = {{"Caches/app", 0}, {"Caches/loose", 1}, {"Caches/pip/wheel", 2}, {"Caches/gone", 3}};
    for (const std::size_t threads : {1, 4}) {
        const TreeUsage u =
            usage_of(t, catalogue, {.depth = 3, .top = 3, .folder_limit = 100, .candidates = 4, .threads = threads});
        EXPECT_EQ(u.candidate_bytes, (std::vector<std::optional<std::uint64_t>>{120, 7, 300, std::nullopt}));
        std::map<std::string, std::pair<std::string, std::uint64_t>> marks;
        for (const FolderUsage& f : u.folders) marks[f.path] = {std::string(f.category), f.totals.reclaim};
        using Mark = std::pair<std::string, std::uint64_t>;
        // 120 + 7 + 300 from the items plus 4000 from `Backup`, which is emptied whole. The 5
        // bytes of `young` and the 50000 of `Documents` stay out.
        EXPECT_EQ(marks[""], Mark("", 4427));
        EXPECT_EQ(marks["Caches"], Mark("Application caches", 427));
        EXPECT_EQ(marks["Caches/app"], Mark("Application caches", 120));
        EXPECT_EQ(marks["Caches/app/sub"], Mark("Application caches", 20));
        // The nearest location above a folder names its category, so `Caches/pip` wins over
        // `Caches` here and in `wheel`.
        EXPECT_EQ(marks["Caches/pip"], Mark("pip cache", 300));
        EXPECT_EQ(marks["Caches/pip/wheel"], Mark("pip cache", 300));
        EXPECT_EQ(marks["Backup/dev"], Mark("iPhone / iPad", 4000));
        EXPECT_EQ(marks["Documents"], Mark("", 0));
    }

    // A tree that lies in an item goes whole.
    TreeCatalogue inside;
    inside.root_category = "Application caches";
    // No location or candidate is listed, so this flag alone makes all 100 + 20 bytes count as
    // reclaimed.
    inside.root_goes = true;
    const TreeUsage u =
        usage_of(t / "Caches/app", inside, {.depth = 1, .top = 1, .folder_limit = 10, .candidates = 0, .threads = 1});
    ASSERT_FALSE(u.folders.empty());
    EXPECT_EQ(u.folders.front().totals.reclaim, 120u);
    EXPECT_EQ(u.folders.front().category, "Application caches");
}

}  // namespace
}  // namespace kuzo::tree
