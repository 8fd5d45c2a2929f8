/*
 * Runs the engine's `analyze` command on trees built for each test and compares its JSON, its text
 * and its stored snapshots with figures worked out separately from the disk. The expected figures
 * come from a plain recursive walk with lstat, and a second recursive check holds the reported
 * tree against them. One fixture builds the trees and runs the command; a second one, derived from
 * it, also reads the history database. A run without --no-record adds a snapshot, so the tests of
 * --changes depend on the order and number of their runs. The last tests cover what `scan
 * --explain` and the forecast in `stats` say.
 */
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <set>
#include <regex>
#include <nlohmann/json.hpp>

#include "common/utf8.hpp"
#include "e2e/base64_decode.hpp"
#include "e2e/engine_fixture.hpp"
#include "history/history_db.hpp"
#include "history/storage_snapshots.hpp"

namespace kuzo::test {
namespace {

using nlohmann::json;

constexpr std::int64_t day = 86400;

// The first three figures cover the whole subtree, and `folders` leaves out the folder itself.
// Equality takes in all five fields, so a value that lacks the own figures has to be compared
// through totals().
struct Figures {
    std::uint64_t bytes = 0, files = 0, folders = 0;
    std::uint64_t own_bytes = 0, own_files = 0;  // of the files lying directly in it
    bool operator==(const Figures&) const = default;
};

// Without the figures of its own files, which a snapshot does not keep.
Figures totals(const Figures& f) { return {f.bytes, f.files, f.folders}; }

// Every folder at or below `dir`, by the text of its path: regular files' lengths and counts,
// and the folders below it. Links are not followed.
void reference(const fs::path& dir, std::map<std::string, Figures>& out) {
    Figures mine;
    for (const auto& e : fs::directory_iterator(dir)) {
        // lstat describes a link itself, so a link to a file or a folder is neither a regular file
        // nor a directory below and adds nothing.
        struct stat st {};
        ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
        if (S_ISREG(st.st_mode)) {
            // This is the file's length, not the space it takes: a sparse file counts in full, and
            // a file with two hard links counts once under each name.
            mine.bytes += static_cast<std::uint64_t>(st.st_size);
            ++mine.files;
            mine.own_bytes += static_cast<std::uint64_t>(st.st_size);
            ++mine.own_files;
        } else if (S_ISDIR(st.st_mode)) {
            reference(e.path(), out);
            // The recursive call has just stored this entry. The key is the lossy text, so a tree
            // given to this function must not have two folders whose paths turn into the same
            // text.
            const Figures below = out[lossy_utf8(e.path().native())];
            mine.bytes += below.bytes;
            mine.files += below.files;
            // The added one is the sub-folder itself, which its own figures leave out.
            mine.folders += below.folders + 1;
        }
    }
    out[lossy_utf8(dir.native())] = mine;
}

std::map<std::string, Figures> reference(const fs::path& dir) {
    std::map<std::string, Figures> out;
    reference(dir, out);
    return out;
}

// Each reported folder against the tree, and each folder as the sum of what is shown in it.
void check_tree(const json& node, const std::map<std::string, Figures>& expected, std::size_t& checked) {
    const std::string path = node["path"];
    ASSERT_TRUE(expected.contains(path)) << path;
    const Figures& e = expected.at(path);
    // The node has no own figures under these names, so the expected ones are copied in and the
    // comparison tests the three totals. The own figures are tested against "files_here" further
    // down.
    const Figures f{node["bytes"], node["files"], node["folders"], e.own_bytes, e.own_files};
    EXPECT_EQ(f, e) << path;
    // Lets the caller see how many nodes were compared, since a tree cut short near its root would
    // otherwise pass as well.
    ++checked;
    // "other" is null when no folder was folded away, and then it adds nothing to the sum.
    std::uint64_t bytes = node["other"].is_null() ? 0 : node["other"]["bytes"].get<std::uint64_t>();
    std::uint64_t files = node["other"].is_null() ? 0 : node["other"]["files"].get<std::uint64_t>();
    // The files lying in it, apart from its sub-folders, as far as it is shown expanded.
    const json here = node.value("files_here", json());
    if (!here.is_null()) {
        EXPECT_EQ(here["bytes"], e.own_bytes) << path;
        EXPECT_EQ(here["files"], e.own_files) << path;
        bytes += here["bytes"].get<std::uint64_t>();
        files += here["files"].get<std::uint64_t>();
    }
    for (const json& child : node["children"]) {
        check_tree(child, expected, checked);
        bytes += child["bytes"].get<std::uint64_t>();
        files += child["files"].get<std::uint64_t>();
        // Shown only when it holds at least 1 % of its parent.
        EXPECT_GE(child["bytes"].get<std::uint64_t>() * 100, f.bytes) << child["path"];
    }
    // A folder at the depth limit, or an empty one, can come without any parts. Its sum would then
    // be 0 whatever its size, so there is nothing to compare.
    if (!node["children"].empty() || !node["other"].is_null() || !here.is_null()) {
        EXPECT_EQ(bytes, f.bytes) << path;
        EXPECT_EQ(files, f.files) << path;
    }
}

// Files, sizes and times of everything in a tree, to see that nothing in it changed.
std::map<std::string, std::string> state_of(const fs::path& dir) {
    std::map<std::string, std::string> out;
    // The iterator does not go into linked folders, and it yields what lies below `dir` but not
    // `dir` itself.
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        // The modification time goes down to nanoseconds, so even a rewrite with the same length
        // shows up. Access times are left out, because reading a file may change them.
        out[it->path().native()] = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                                   std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    }
    return out;
}

// Adds to the engine fixture a second temporary folder, so that a tree can be analyzed without the
// home folder's contents mixing into its totals.
class Analyze : public EngineTest {
protected:
    json analyze_json(std::vector<std::string> args) {
        args.insert(args.begin(), "analyze");
        args.push_back("--json");
        const auto r = engine(args);
        // Google Test's ASSERT macros need a function that returns void, so a failed run is
        // recorded here and null JSON is returned without trying to parse the output.
        EXPECT_EQ(r.exit_code, 0) << r.err;
        if (r.exit_code != 0) return json();
        return json::parse(r.out);
    }

    // A tree outside the home folder with every kind of entry a walk meets.
    fs::path build_tree() {
        const fs::path t = tree_dir_.path() / "tree";
        for (int a = 0; a < 5; ++a) {
            for (int b = 0; b < 4; ++b) {
                for (int f = 0; f < 3; ++f) {
                    // The length encodes the position, so no two of these sixty files are equally
                    // long and their order by size is fixed: a4/b3/f2 has 5000 + 30 + 2 = 5032
                    // bytes, the most of them all.
                    write_file(t / ("a" + std::to_string(a)) / ("b" + std::to_string(b)) / ("f" + std::to_string(f)),
                               static_cast<std::uint64_t>(1000 * (a + 1) + 10 * b + f));
                }
            }
        }
        write_file(t / "a0/b0/tiny", 3);  // under 1 % of its folder: folded into "other"
        write_file(t / "big", 50'000);
        // A second name for the same data. Both names count in full, and as they tie at 50,000
        // bytes they also test the order of equal sizes.
        fs::create_hard_link(t / "big", t / "a1/big-again");
        write_file(t / "a2/sparse", 0);
        // Growing the file without writing gives it a length of 40,000 with hardly any data behind
        // it, which tells a count of lengths from a count of disk blocks.
        fs::resize_file(t / "a2/sparse", 40'000);
        // One link leads out of the tree and the next leads back into it. If links were followed,
        // the first would bring in foreign files and the second would count a4 twice.
        make_symlink("/usr", t / "a3/link-out");
        make_symlink(t / "a4", t / "a3/link-in");
        // Folders without any bytes still count as folders in the totals of those above them.
        make_dirs(t / "empty/emptier");
        // The folder's name is not valid UTF-8, and this file's name holds an escape sequence and
        // a DEL. The next file has a quote and a backslash, which JSON must escape.
        write_file(t / "bad\xFFname/ctl\x1b[2J\x7f", 1234);
        write_file(t / "bad\xFFname/quote\"back\\slash", 4321);
        return t;
    }

    TempDir tree_dir_;
};

// What the tests of the issue check: every folder size against the files below it, in valid JSON
// whatever the names, the same on one thread as on many, and nothing written anywhere.
TEST_F(Analyze, EveryFolderIsTheSumOfTheFilesBelowIt) {
    const fs::path t = build_tree();
    const auto expected = reference(t);
    // Taken from the folder above the tree, so the entry of the tree's root is compared too.
    const auto before = state_of(tree_dir_.path());
    std::optional<json> first;
    // One thread and then four: the second document must equal the first, whatever order the
    // threads finish in.
    for (const int threads : {1, 4}) {
        use_threads(threads);
        json doc = analyze_json({t.string(), "--no-record", "--depth", "9", "--top", "4"});
        ASSERT_TRUE(doc.is_object());
        std::size_t checked = 0;
        check_tree(doc["tree"], expected, checked);
        // Twenty-seven folders hold at least 1 % of their parent: the root, five a folders, twenty
        // b folders and the one with the bad name. Without the b level there would be seven, so a
        // count of 20 proves that the check went down that far.
        EXPECT_GE(checked, 20u);
        EXPECT_EQ(doc["total_bytes"], expected.at(t.string()).bytes);
        EXPECT_EQ(doc["root"], t.string());
        // The two names of the 50,000-byte file tie and go by path, so a1/big-again comes before
        // big. The sparse file is third by its length, and a4/b3/f2 with 5032 bytes beats the 4321
        // of the quoted name.
        EXPECT_EQ(doc["largest_files"], json::parse(R"([{"path":")" + t.string() + R"(/a1/big-again","bytes":50000},
            {"path":")" + t.string() + R"(/big","bytes":50000},{"path":")" +
                                                    t.string() + R"(/a2/sparse","bytes":40000},
            {"path":")" + t.string() + R"(/a4/b3/f2","bytes":5032}])"));
        EXPECT_TRUE(doc["snapshot_id"].is_null());
        // The duration and the free space differ from run to run for reasons outside the tree, so
        // they go before the documents are compared.
        doc.erase("duration_ms");
        doc.erase("free_bytes");
        if (first) {
            EXPECT_EQ(doc, *first);
        }
        first = doc;
    }
    const auto hostile = (*first)["tree"].dump();
    // The byte FF has become U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_NE(hostile.find("bad\xEF\xBF\xBDname"), std::string::npos);
    EXPECT_EQ(state_of(tree_dir_.path()), before);
    // With --no-record not even the data folder is created.
    EXPECT_FALSE(fs::exists(data_dir()));

    // The text escapes what a terminal would act on.
    const auto text = engine({"analyze", t.string(), "--no-record", "--depth", "9", "--top", "100"});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    EXPECT_NE(text.out.find("bad\xEF\xBF\xBDname"), std::string::npos);
    EXPECT_EQ(text.out.find('\x1b'), std::string::npos);
    // The escape byte and the DEL are written out as text, while the harmless "[2J" between them
    // stays as it is.
    EXPECT_NE(text.out.find("ctl\\x1B[2J\\x7F"), std::string::npos) << text.out;
}

// The files lying directly in a folder are a row of their own; "other" is only the small folders
// folded together, and a row of nothing is left out.
TEST_F(Analyze, FilesLyingInAFolderAreARowOfTheirOwn) {
    const fs::path t = tree_dir_.path() / "t";
    write_file(t / "proj/big.bin", 50'000);
    make_dirs(t / "proj/cache");  // folded, and empty: no row
    write_file(t / "a/f", 30'000);
    write_file(t / "a/sub1/s", 9000);
    write_file(t / "a/tiny/x", 100);
    make_dirs(t / "a/empty");
    write_file(t / "loose", 10'000);
    // The root holds 50,000 + 30,000 + 9000 + 100 + 10,000 = 99,100 bytes, shown as 96.78 KiB. In
    // `a`, with 39,100 bytes, the folder tiny has 100 and falls under the limit of 391; it is
    // folded together with the empty folder.
    const auto r = engine({"analyze", t.string(), "--no-record", "--depth", "2", "--top", "1"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto l = lines(r.out);
    const auto heading = std::ranges::find_if(l, [](const std::string& s) { return s.starts_with("LARGEST FOLDERS"); });
    // Makes sure that eleven lines can be read from the heading on. A heading that was not found
    // gives a distance of 0 and fails here too.
    ASSERT_GE(l.end() - heading, 11) << r.out;
    // A share is that of the folder directly above, not of the root: sub1 has 9000 of the 39,100
    // bytes in `a`, so 23.0 %.
    EXPECT_EQ(std::vector<std::string>(heading, heading + 11),
              (std::vector<std::string>{
                  "LARGEST FOLDERS (down to depth 2; \"(files)\" are the files lying in a folder, \"other\" its "
                  "folders under 1 %)",
                  "       SIZE    SHARE      FILES  FOLDER",
                  "  96.78 KiB  100.0 %          5  " + t.string(),
                  "  48.83 KiB   50.5 %          1    proj",
                  "  48.83 KiB  100.0 %          1      (files)",
                  "  38.18 KiB   39.5 %          3    a",
                  "  29.30 KiB   76.7 %          1      (files)",
                  "   8.79 KiB   23.0 %          1      sub1",
                  "      100 B    0.3 %          1      other (2 folders under 1 %)",
                  "   9.77 KiB   10.1 %          1    (files)",
                  "",
              }))
        << r.out;

    json doc = analyze_json({t.string(), "--no-record", "--depth", "2"});
    // Children come largest first, so index 0 is proj with its 50,000 bytes.
    json& proj = doc["tree"]["children"][0];
    EXPECT_EQ(proj["files_here"], json::parse(R"({"bytes":50000,"share_percent":100.0,"files":1,
        "reclaimable_bytes":0})"));
    EXPECT_EQ(proj["other"]["bytes"], 0);
    // The JSON keeps the "other" entry for the empty cache folder, which the text leaves out as a
    // row of nothing.
    EXPECT_EQ(proj["other"]["folded_folders"], 1);
    EXPECT_EQ(doc["tree"]["files_here"]["bytes"], 10'000);
}

// As in `scan --json`: a path that is not UTF-8 shows as U+FFFD, as a real U+FFFD does, and has
// its bytes in "path_base64"; a valid one has none.
TEST_F(Analyze, NamesThatAreNotUtf8KeepTheirBytes) {
    const fs::path t = tree_dir_.path() / "t";
    // This folder and the next look the same once shown, as do the files in them; their bytes are
    // all that tells them apart.
    write_file(t / "\xFE/big\xFF", 500);
    write_file(t / "\xEF\xBF\xBD/big\xEF\xBF\xBD", 400);
    write_file(t / "plain/f", 300);
    const json doc = analyze_json({t.string(), "--no-record", "--top", "3"});
    // The exact path of each entry, and which of them had "path_base64".
    std::set<std::string> paths, encoded;
    // Recovers an entry's real path. Where the bytes are given, it also checks that turning them
    // into text yields the path shown next to them.
    const auto exact = [&](const json& entry) {
        const std::string path = entry["path"];
        if (!entry.contains("path_base64")) {
            paths.insert(path);
            return;
        }
        const std::string bytes = base64_decode(entry["path_base64"]);
        EXPECT_EQ(lossy_utf8(bytes), path);
        paths.insert(bytes);
        encoded.insert(bytes);
    };
    const std::function<void(const json&)> visit = [&](const json& node) {
        exact(node);
        for (const json& child : node["children"]) visit(child);
    };
    visit(doc["tree"]);
    for (const json& f : doc["largest_files"]) exact(f);
    const std::string root = t.string();
    const std::string bad = root + "/\xFE", fffd = root + "/\xEF\xBF\xBD";
    // Seven exact paths are expected. Going by the shown text there would be five, because the two
    // folders, and the two files in them, would fall together.
    EXPECT_EQ(paths, (std::set<std::string>{root, bad, fffd, root + "/plain", bad + "/big\xFF",
                                            fffd + "/big\xEF\xBF\xBD", root + "/plain/f"}));
    // The folder and file with a real U+FFFD are valid UTF-8 and must not be in this set.
    EXPECT_EQ(encoded, (std::set<std::string>{bad, bad + "/big\xFF"}));
}

// The catalogue's folders carry their category and what a clean would take there, as `scan` counts it.
TEST_F(Analyze, MarksWhatCleanWouldReclaim) {
    const fs::path h = home();
    write_file(h / ".Trash/old/x", 3000);
    write_file(h / "Library/Caches/app/data", 2000);
    write_file(h / "Library/Caches/young/data", 900);
    write_file(h / "Library/Caches/pip/wheels/w", 700);
    write_file(h / "Documents/report", 10'000);
    write_file(h / "stash/uv/pkg/p", 400);
    make_symlink(h / "stash/uv", h / ".cache/uv");
    // "young" is not in this list, so it keeps the time of its creation; further down its 900
    // bytes count as nothing to reclaim.
    for (const char* old : {".Trash/old", "Library/Caches/app", "Library/Caches/pip/wheels", "stash/uv/pkg"}) {
        set_age(h / old, 3 * day);
    }
    const auto scan = engine({"scan", "--max", "--json"});
    ASSERT_EQ(scan.exit_code, 0) << scan.err;
    std::map<std::string, std::uint64_t> scanned;
    const json scanned_doc = json::parse(scan.out);
    for (const json& c : scanned_doc["categories"]) scanned[c["category"]] = c["bytes"];

    // Given no path, the command analyzes the home folder.
    const json doc = analyze_json({"--no-record"});
    std::map<std::string, std::uint64_t> analyzed;
    for (const json& c : doc["categories"]) {
        EXPECT_FALSE(c["explain"].get<std::string>().empty()) << c;
        analyzed[c["category"]] = c["reclaimable_bytes"];
    }
    // A category that `analyze` does not list reads as 0 here, so it may be absent as long as
    // `scan` found nothing in it.
    for (const auto& [category, bytes] : scanned) EXPECT_EQ(analyzed[category], bytes) << category;
    EXPECT_EQ(analyzed["Trash"], 3000u);
    EXPECT_EQ(analyzed["Application caches"], 2000u);
    EXPECT_EQ(analyzed["pip cache"], 700u);
    EXPECT_EQ(analyzed["uv cache"], 400u);
    // 3000 from the Trash, 2000 from app, 700 from pip and 400 from uv.
    EXPECT_EQ(doc["reclaimable_bytes"], 6100u);

    std::map<std::string, std::pair<json, std::uint64_t>> marks;
    const std::function<void(const json&)> visit = [&](const json& node) {
        // Keeps the category as JSON, because a folder outside the catalogue has null there and
        // not a string.
        marks[node["path"]] = {node["category"], node["reclaimable_bytes"]};
        for (const json& child : node["children"]) visit(child);
    };
    visit(doc["tree"]);
    using Mark = std::pair<json, std::uint64_t>;
    EXPECT_EQ(marks[h.string()], Mark(nullptr, 6100));
    EXPECT_EQ(marks[h.string() + "/Library"], Mark(nullptr, 2700));
    // The folder's own category is shown, but its bytes include the 700 of the pip cache nested in
    // it: 2000 + 700. The pip folder itself is marked with its own category.
    EXPECT_EQ(marks[h.string() + "/Library/Caches"], Mark("Application caches", 2700));
    EXPECT_EQ(marks[h.string() + "/Library/Caches/app"], Mark("Application caches", 2000));
    EXPECT_EQ(marks[h.string() + "/Library/Caches/young"], Mark("Application caches", 0));
    EXPECT_EQ(marks[h.string() + "/Library/Caches/pip"], Mark("pip cache", 700));
    EXPECT_EQ(marks[h.string() + "/.Trash"], Mark("Trash", 3000));
    EXPECT_EQ(marks[h.string() + "/stash"], Mark(nullptr, 400));  // where uv's cache really is
    EXPECT_EQ(marks[h.string() + "/Documents"], Mark(nullptr, 0));

    // Reached only through a link, the cache is measured on its own; inside an item, all goes.
    const json linked = analyze_json({(h / ".cache").string(), "--no-record"});
    // The folder holds nothing but the link, and a link adds no bytes, so the reclaimable figure
    // can be larger than the total.
    EXPECT_EQ(linked["total_bytes"], 0u);
    EXPECT_EQ(linked["reclaimable_bytes"], 400u);
    const json inside = analyze_json({(h / "Library/Caches/app").string(), "--no-record"});
    EXPECT_EQ(inside["tree"]["category"], "Application caches");
    EXPECT_EQ(inside["tree"]["reclaimable_bytes"], 2000u);
    EXPECT_EQ(inside["reclaimable_bytes"], 2000u);

    // The text says the same.
    const auto text = engine({"analyze", "--no-record"});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    // 2700 bytes are 2.64 KiB, the same figure as in the JSON mark of this folder.
    EXPECT_NE(text.out.find("Caches  [Application caches, clean reclaims 2.64 KiB]"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\nCLEAN WOULD RECLAIM HERE\n"), std::string::npos);
}

class Snapshots : public Analyze {
protected:
    // Read-only, so a check cannot change the history, and opening fails if the engine has not
    // created the file.
    SQLite::Database db() const {
        return SQLite::Database((data_dir() / "history.sqlite3").string(), SQLite::OPEN_READONLY);
    }
};

// The snapshot's rows are the tree on disk: its root without a parent, its folders down to the
// depth, and its largest files.
TEST_F(Snapshots, RowsMatchTheTree) {
    const fs::path t = build_tree();
    const auto expected = reference(t);
    // No --no-record here: the run has to store the snapshot whose rows are read below.
    const json doc = analyze_json({t.string(), "--depth", "1", "--top", "2"});
    ASSERT_TRUE(doc["snapshot_id"].is_number());
    auto database = db();
    SQLite::Statement q(database,
                        "SELECT path, parent_path, kind, bytes, file_count, directory_count FROM storage_entries "
                        "WHERE snapshot_id = ?1 ORDER BY id");
    q.bind(1, doc["snapshot_id"].get<std::int64_t>());
    std::size_t folders = 0, files = 0, roots = 0;
    while (q.executeStep()) {
        const std::string path = q.getColumn(0).getString();
        const std::string kind = q.getColumn(2).getString();
        const Figures f{static_cast<std::uint64_t>(q.getColumn(3).getInt64()),
                        static_cast<std::uint64_t>(q.getColumn(4).getInt64()),
                        static_cast<std::uint64_t>(q.getColumn(5).getInt64())};
        if (q.getColumn(1).isNull()) {
            ++roots;
            EXPECT_EQ(path, t.string());
        } else {
            // A row's parent is its path up to the last slash, for folders and files alike.
            EXPECT_EQ(q.getColumn(1).getString(), path.substr(0, path.rfind('/')));
        }
        if (kind == "directory") {
            ++folders;
            // The table has no columns for a folder's own files, so they are taken out of the
            // expected figures first.
            EXPECT_EQ(f, totals(expected.at(path))) << path;
            // Counts the slashes after the root's path: the root has none, a0 has one, and a0/b0
            // would have two and be too deep.
            EXPECT_LE(std::ranges::count(path.substr(t.string().size()), '/'), 1) << path;
        } else {
            ++files;
            EXPECT_EQ(kind, "file");
            EXPECT_EQ(f, (Figures{fs::file_size(path), 1, 0})) << path;
        }
    }
    EXPECT_EQ(roots, 1u);
    // One row for each file that --top 2 asked for.
    EXPECT_EQ(files, 2u);
    std::size_t shallow = 0;  // the root and the folders directly in it
    for (const auto& [path, figures] : expected)
        shallow += std::ranges::count(path.substr(t.string().size()), '/') <= 1;
    // Eight folders: the root, five a folders, the bad name and "empty". The last holds no bytes,
    // so the 1 % limit of the shown tree does not apply to the stored rows.
    EXPECT_EQ(folders, shallow);
    SQLite::Statement s(database, "SELECT disk_total > 0, duration_ms >= 0 FROM storage_snapshots");
    ASSERT_TRUE(s.executeStep());
    EXPECT_EQ(s.getColumn(0).getInt(), 1);
}

TEST_F(Snapshots, ChangesAfterFilesAreAddedAndRemoved) {
    const fs::path t = build_tree();
    // The error must be the same plain text with and without --json. The empty string means no
    // flag and is not passed on.
    for (const char* flag : {"", "--json"}) {
        std::vector<std::string> args = {"analyze", t.string(), "--changes"};
        if (*flag) args.push_back(flag);
        const auto none = engine(args);
        EXPECT_EQ(none.exit_code, 1);
        EXPECT_EQ(none.err, "Error: no snapshot of " + t.string() + " yet: `analyze` records one each time it runs\n");
    }
    analyze_json({t.string()});
    // One snapshot has nothing to be compared with, and the error is a different one from having
    // none.
    const auto one = engine({"analyze", t.string(), "--changes"});
    EXPECT_EQ(one.exit_code, 1);
    EXPECT_NE(one.err.find("only one snapshot"), std::string::npos) << one.err;

    const auto before = reference(t);
    write_file(t / "a0/b1/grown", 70'000);
    fs::remove_all(t / "a3");
    write_file(t / "fresh/deeper/new", 30'000);
    // This file has 2000 + 20 + 0 = 2020 bytes, the figure taken off in the total below.
    fs::remove(t / "a1/b2/f0");
    const auto after = reference(t);
    analyze_json({t.string()});
    const auto r = engine({"analyze", t.string(), "--changes", "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const json c = json::parse(r.out);
    const std::string root = t.string();
    const auto bytes = [](const std::map<std::string, Figures>& m, const std::string& p) { return m.at(p).bytes; };
    // Builds the expected entry from the two reference walks. Both sizes become signed before the
    // subtraction, since a folder that shrank would otherwise wrap round to a huge number.
    const auto change = [&](const std::string& rel) {
        const std::string p = root + "/" + rel;
        return json{
            {"path", p},
            {"bytes_before", bytes(before, p)},
            {"bytes_after", bytes(after, p)},
            {"change", static_cast<std::int64_t>(bytes(after, p)) - static_cast<std::int64_t>(bytes(before, p))}};
    };
    EXPECT_EQ(c["root"], root);
    EXPECT_EQ(c["from"]["bytes"], bytes(before, root));
    EXPECT_EQ(c["to"]["bytes"], bytes(after, root));
    // a3 held 48,192 bytes, so the whole tree grows by 100,000 - 48,192 - 2020 = 49,788.
    EXPECT_EQ(c["bytes_change"], 70'000 + 30'000 - static_cast<std::int64_t>(bytes(before, root + "/a3")) - 2020);
    EXPECT_TRUE(c["free_change"].is_number_integer());
    // Ties in size go by path; a new or vanished tree is named once, by its top folder.
    EXPECT_EQ(c["grew"], json::array({change("a0"), change("a0/b1")}));
    EXPECT_EQ(c["shrank"], json::array({change("a1"), change("a1/b2")}));
    // fresh/deeper is new as well, but it is covered by the entry of the folder above it.
    EXPECT_EQ(c["new"], json::array({json{{"path", root + "/fresh"}, {"bytes", 30'000}}}));
    EXPECT_EQ(c["vanished"], json::array({json{{"path", root + "/a3"}, {"bytes", bytes(before, root + "/a3")}}}));

    // With --top 1 each list stops after one entry: a0 is followed directly by the next heading,
    // without a0/b1. The expected pieces skip the sizes before and after, which stand between
    // them.
    const auto text = engine({"analyze", t.string(), "--changes", "--top", "1"});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    for (const std::string expected :
         {"\nGREW\n  +68.36 KiB  ", "  a0\n\nSHRANK\n   -1.97 KiB  ", "  a1\n\nNEW FOLDERS\n   29.30 KiB  fresh\n",
          "\nVANISHED FOLDERS\n   47.06 KiB  a3\n"}) {
        EXPECT_NE(text.out.find(expected), std::string::npos) << expected << "\n" << text.out;
    }
}

// Two folders whose names are not UTF-8 look alike in the stored text; their series stay apart.
TEST_F(Snapshots, NamesThatAreNotUtf8HaveSeriesOfTheirOwn) {
    const fs::path ff = home() / "\xFF";
    const fs::path fe = home() / "\xFE";
    write_file(ff / "f", 1000);
    // Far larger than the other file, so a snapshot taken from the wrong series would show in the
    // sizes at the end.
    write_file(fe / "f", 900'000);
    for (const fs::path& p : {ff, fe}) {
        const auto r = engine({"analyze", p.string()});
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    // There are two snapshots in the database by now. If the series were joined by their shown
    // name, this would find both and not report a single one.
    for (const fs::path& p : {ff, fe}) {
        const auto once = engine({"analyze", p.string(), "--changes"});
        EXPECT_EQ(once.exit_code, 1) << once.out;
        EXPECT_NE(once.err.find("only one snapshot"), std::string::npos) << once.err;
    }
    ASSERT_EQ(engine({"analyze", ff.string()}).exit_code, 0);
    const auto r = engine({"analyze", ff.string(), "--changes"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("\nSize                     1000 B \u2192 1000 B  (+0 B)\n"), std::string::npos) << r.out;
}

// Against the newest snapshot at least DAYS old, or the one before the newest; never one younger.
TEST_F(Snapshots, SinceTakesTheNewestSnapshotThatOld) {
    const std::string root = (tree_dir_.path() / "gone").string();  // the folder itself need not exist
    std::vector<std::int64_t> ids;
    {
        // The clock set by hand dates the snapshots in the past. The block around it closes the
        // database before the engine opens it.
        const std::int64_t now = history::now_seconds();
        history::ManualClock clock(now);
        auto db = history::HistoryDb::open_or_create(clock).value();
        // Oldest first, so ids[0] is 30 days old, ids[3] one day old and ids[4] the newest.
        for (const std::int64_t days : {30, 10, 6, 1, 0}) {
            clock.set(now - days * day);
            history::StorageSnapshot s{
                .disk_total = 9, .disk_free = static_cast<std::uint64_t>(days), .duration_ms = 1, .entries = {}};
            s.entries.push_back({.path = root,
                                 .parent_path = std::nullopt,
                                 .kind = "directory",
                                 .bytes = static_cast<std::uint64_t>(100 - days),
                                 .file_count = 0,
                                 .directory_count = 0});
            ids.push_back(db.add_storage_snapshot(s).value());
        }
    }
    const auto changes = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = {"analyze", root, "--changes", "--json"};
        args.insert(args.end(), extra.begin(), extra.end());
        return engine(args);
    };
    // Gives the id of the snapshot the comparison starts from. A failed run yields 0, because its
    // output has no JSON to parse.
    const auto from = [&](std::vector<std::string> extra) {
        const auto r = changes(std::move(extra));
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return r.exit_code == 0 ? json::parse(r.out)["from"]["snapshot_id"].get<std::int64_t>() : 0;
    };
    // Without --since it is the one before the newest, here the one from a day ago.
    EXPECT_EQ(from({}), ids[3]);
    EXPECT_EQ(from({"--since", "1"}), ids[3]);
    // The snapshot of one day is too young for two days, so the next older one, of six days, is
    // taken.
    EXPECT_EQ(from({"--since", "2"}), ids[2]);
    EXPECT_EQ(from({"--since", "7"}), ids[1]);  // not the 6-day one, though it is nearer
    EXPECT_EQ(from({"--since", "30"}), ids[0]);
    EXPECT_EQ(from({"--since", "0"}), ids[3]);  // never the newest itself
    // The second value is the largest the option takes. Turned into seconds it no longer fits in
    // 64 bits, and it must still be answered as too long ago, not wrap round to a match.
    for (const char* days : {"31", "9223372036854775807"}) {
        const auto none = changes({"--since", days});
        EXPECT_EQ(none.exit_code, 1) << days;
        EXPECT_EQ(none.out, "");
        // The comparison stops before the date, which depends on when the test runs.
        EXPECT_TRUE(none.err.starts_with("Error: no snapshot of " + root + " is " + days +
                                         " days old yet: the oldest, snapshot " + std::to_string(ids[0]) +
                                         ", is from "))
            << none.err;
    }
}

// Each side names its snapshot's date and depth, and a shallower one says how far the two compare.
TEST_F(Snapshots, SaysWhichSnapshotsAndHowDeepTheyCompare) {
    const fs::path t = tree_dir_.path() / "t";
    write_file(t / "a/b/c/f", 1000);
    // The two runs record to different depths on purpose, and the shallower one sets how far they
    // can be compared.
    ASSERT_EQ(engine({"analyze", t.string(), "--depth", "1"}).exit_code, 0);
    write_file(t / "a/b/c/g", 500);
    ASSERT_EQ(engine({"analyze", t.string(), "--depth", "3"}).exit_code, 0);
    const auto r = engine({"analyze", t.string(), "--changes"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The database starts out empty, so the snapshots are numbered 1 and 2. The date is matched by
    // its form alone, and the counted spaces bring both values to the same column.
    const std::regex from(R"(\nFrom {21}\d{4}-\d\d-\d\d \d\d:\d\d  \(snapshot 1, depth 1\)\n)");
    const std::regex to(R"(\nTo {23}\d{4}-\d\d-\d\d \d\d:\d\d  \(snapshot 2, depth 3\)\n)");
    EXPECT_TRUE(std::regex_search(r.out, from)) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, to)) << r.out;
    EXPECT_NE(r.out.find("\nCompared                 down to depth 1: snapshot 1 recorded no deeper\n"),
              std::string::npos)
        << r.out;
    // a/b grew too, but lies below what the first snapshot recorded.
    EXPECT_NE(r.out.find("\nGREW\n      +500 B  1000 B \u2192 1.46 KiB  a\n\nSHRANK"), std::string::npos) << r.out;
    json doc = json::parse(engine({"analyze", t.string(), "--changes", "--json"}).out);
    EXPECT_EQ(doc["from"]["depth"], 1);
    EXPECT_EQ(doc["to"]["depth"], 3);
    EXPECT_EQ(doc["compared_depth"], 1);
}

TEST_F(Analyze, RefusesWhatItCannotDo) {
    write_file(home() / "file", 5);
    // An empty `err` means that the wording is not compared, just the status and the empty output.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"analyze", "--since", "3"}, 2, ""},
        {{"analyze", "--json=no"}, 2, ""},
        {{"analyze", (home() / "missing").string()},
         1,
         "Error: Cannot analyze " + (home() / "missing").string() +
             "\n\nCaused by:\n    No such file or directory (os error 2)\n"},
        {{"analyze", (home() / "file").string()},
         1,
         "Error: Cannot analyze " + (home() / "file").string() + "\n\nCaused by:\n    Not a directory (os error 20)\n"},
    };
    for (const Case& c : cases) {
        const auto r = engine(c.args);
        EXPECT_EQ(r.exit_code, c.status) << testing::PrintToString(c.args) << r.err;
        EXPECT_EQ(r.out, "");
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err);
        }
    }
    // None of these runs asked for --no-record, so this shows that a refused command leaves no
    // history behind.
    EXPECT_FALSE(fs::exists(data_dir()));
}

// Numbers are plain decimal, as `history` and `stats` take them: the parser alone would read "010"
// as octal and "0x3" as hex, and take a negative or too large --since.
TEST_F(Analyze, NumbersArePlainDecimalWithinTheirRange) {
    const fs::path t = build_tree();
    const json doc = analyze_json({t.string(), "--no-record", "--depth", "010", "--top", "0002"});
    // Leading zeros are dropped: "010" is ten, not the eight it would be in octal.
    EXPECT_EQ(doc["depth"], 10);
    EXPECT_EQ(doc["largest_files"].size(), 2u);

    // The end shared by the messages for --since. The cases below include 9223372036854775808, one
    // more than the largest value allowed, and 18446744073709551616, which is 2 to the power of 64
    // and would become 0 if it wrapped.
    const std::string days = ": expected a whole number from 0 to 9223372036854775807, got ";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--top", "0x3"}, "--top: expected a whole number from 1 to 1000, got \"0x3\""},
        {{"--top", "1001"}, "--top: expected a whole number from 1 to 1000, got \"1001\""},
        {{"--top", "0"}, "--top: expected a whole number from 1 to 1000, got \"0\""},  // no list of no files
        {{"--top", "+5"}, "--top: expected a whole number from 1 to 1000, got \"+5\""},
        {{"--depth", "65"}, "--depth: expected a whole number from 0 to 64, got \"65\""},
        {{"--depth", "-1"}, "--depth: expected a whole number from 0 to 64, got \"-1\""},
        {{"--depth", "1e1"}, "--depth: expected a whole number from 0 to 64, got \"1e1\""},
        {{"--changes", "--since", "-1"}, "--since" + days + "\"-1\""},
        {{"--changes", "--since", "18446744073709551616"}, "--since" + days + "\"18446744073709551616\""},
        {{"--changes", "--since", "9223372036854775808"}, "--since" + days + "\"9223372036854775808\""},
        {{"--changes", "--since", "0x7"}, "--since" + days + "\"0x7\""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"analyze", t.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = engine(args);
        EXPECT_EQ(r.exit_code, 2) << testing::PrintToString(c.args);
        EXPECT_EQ(r.out, "") << testing::PrintToString(c.args);
        // The whole error text is compared, so the rejected value must be quoted just as it was
        // typed.
        EXPECT_EQ(r.err, c.message + "\nRun with --help for more information.\n") << testing::PrintToString(c.args);
    }
    EXPECT_FALSE(fs::exists(data_dir()));
}

// As `scan` shows it: on a terminal only, erased before the report.
TEST_F(Analyze, ShowsProgressOnATerminal) {
    const fs::path t = build_tree();
    // The options are filled in by hand, because this run needs its error stream on a terminal;
    // home folder and search path have to be given along with it.
    ProgramOptions o;
    o.env["HOME"] = home().string();
    o.env["PATH"] = tools().path_env();
    o.stderr_on_terminal = true;
    const auto shown = run_engine({"analyze", t.string(), "--no-record", "--json"}, o);
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_NE(shown.err.find("\rAnalyzing  "), std::string::npos) << shown.err;
    // The last thing written is a return to the start of the line and an erase, so the report does
    // not begin behind leftover progress text.
    EXPECT_TRUE(shown.err.ends_with("\r\x1b[K")) << shown.err;
    // Removes each stretch from a carriage return to the erase that ends it. Nothing may be left,
    // so no other message was mixed in.
    EXPECT_EQ(std::regex_replace(shown.err, std::regex("\r[^\r\x1b]*\x1b\\[K"), ""), "");
    EXPECT_EQ(json::parse(shown.out)["total_bytes"], reference(t).at(t.string()).bytes);
}

// A history that cannot be written does not cost the user the report.
TEST_F(Analyze, ReportsEvenWhenTheSnapshotCannotBeRecorded) {
    write_file(home() / "Documents/d", 10);
    write_file(data_dir(), 1);  // a file where the data folder should be
    const auto r = engine({"analyze", "--json"});
    EXPECT_EQ(r.exit_code, 1);
    // The 10 bytes of the document and the 1 byte of the file in place of the data folder, which
    // itself lies in the home folder. The report is complete although the exit status is 1.
    EXPECT_EQ(json::parse(r.out)["total_bytes"], 11u);
    EXPECT_NE(r.err.find("Error: record the snapshot (--no-record leaves it out)\n"), std::string::npos) << r.err;
}

TEST_F(Analyze, ScanExplainsEachCategoryItCovers) {
    write_file(home() / ".Trash/t", 10);
    const auto plain = engine({"scan", "--explain"});
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    EXPECT_TRUE(
        plain.out.ends_with("READ-ONLY MODE — nothing was deleted.\n\nWHAT DELETING COSTS\n"
                            "Trash: files you deleted; once emptied they cannot be put back\n"
                            "Application caches: data apps keep to start and load faster; each app rebuilds it, "
                            "slower for a while\n"
                            "Logs: log files of apps and services; past events can no longer be looked up\n"))
        << plain.out;
    // Skipping a category must take away its explanation too, which is checked below.
    const auto max = engine({"scan", "--max", "--explain", "--skip", "Logs"});
    ASSERT_EQ(max.exit_code, 0) << max.err;
    EXPECT_NE(max.out.find("\nnpm cache: packages npm downloads again on the next install\n"), std::string::npos);
    EXPECT_NE(max.out.find("\nXcode DerivedData: build products; the next build of each project takes longer\n"),
              std::string::npos);
    EXPECT_TRUE(max.out.ends_with("\niPhone / iPad: the only local copy of a device's backup\n")) << max.out;
    EXPECT_EQ(max.out.find("\nLogs:"), std::string::npos);
    // Both runs skip the same category, so the lines of the normal report cancel out and what
    // remains is what --explain adds: 21 lines.
    EXPECT_EQ(
        std::ranges::count(max.out, '\n') - std::ranges::count(engine({"scan", "--max", "--skip", "Logs"}).out, '\n'),
        2 + 18 + 1);  // the blank line, the heading, 18 categories (uv once) and the backups

    // The JSON carries the explanations without being asked by --explain.
    const auto doc = json::parse(engine({"scan", "--json"}).out);
    EXPECT_EQ(
        doc["categories"][0],
        json::parse(
            R"({"category":"Trash","explain":"files you deleted; once emptied they cannot be put back","bytes":10})"));
    EXPECT_EQ(doc["categories"].size(), 3u);
}

// From readings of runs and snapshots whose free space falls steadily.
TEST_F(Analyze, StatsForecastWhenTheDiskFills) {
    // All readings are dated back from this one moment, so their spacing does not depend on how
    // long the test takes.
    const std::int64_t now = history::now_seconds();
    {
        history::ManualClock clock(now);
        auto db = history::HistoryDb::open_or_create(clock).value();
        for (int i = 0; i < 4; ++i) {
            // The runs fall 8, 6, 4 and 2 days ago, and the snapshots 7, 5, 3 and 1 days ago, so
            // the readings are entered in order of time.
            clock.set(now - (8 - 2 * i) * day);
            // Free space drops by 20,000,000 bytes from one run to the next, two days later, which
            // is 10,000,000 a day.
            const std::uint64_t free = 1'000'000'000 - static_cast<std::uint64_t>(i) * 20'000'000;
            const auto run = db.begin_cleanup(2'000'000'000, free, 0, "max").value();
            db.finish_cleanup(run,
                              {.free_after = free + 5'000'000,
                               .reclaimed_bytes = 5'000'000,
                               .files_deleted = 0,
                               .dirs_deleted = 0,
                               .skipped = 0,
                               .errors = 0,
                               .duration_ms = 10},
                              "completed")
                .value();
            clock.set(now - (7 - 2 * i) * day);
            history::StorageSnapshot s{
                .disk_total = 2'000'000'000, .disk_free = free - 5'000'000, .duration_ms = 1, .entries = {}};
            s.entries.push_back({.path = "/x",
                                 .parent_path = std::nullopt,
                                 .kind = "directory",
                                 .bytes = 1,
                                 .file_count = 0,
                                 .directory_count = 0});
            db.add_storage_snapshot(s).value();
        }
    }
    const auto r = engine({"stats", "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const json forecast = json::parse(r.out)["forecast"];
    ASSERT_TRUE(forecast.is_object()) << r.out;
    // Four runs give two readings each, before and after, and four snapshots give one each: 8 + 4
    // = 12.
    EXPECT_EQ(forecast["readings"], 12);
    // The last snapshot has 935,000,000 bytes free, which at 10,000,000 a day lasts about 94 days.
    // The runs' small gains blur the trend, so the limits are wide.
    EXPECT_GT(forecast["days_until_full"].get<std::uint64_t>(), 50u);
    EXPECT_LT(forecast["days_until_full"].get<std::uint64_t>(), 150u);
    const auto text = engine({"stats"});
    EXPECT_NE(text.out.find("Forecast                 at this rate the disk is full in about " +
                            std::to_string(forecast["days_until_full"].get<std::uint64_t>()) + " days\n"),
              std::string::npos)
        << text.out;
    EXPECT_EQ(json::parse(engine({"stats", "--json", "--days", "1"}).out)["forecast"], nullptr);  // too few readings
}

}  // namespace
}  // namespace kuzo::test
