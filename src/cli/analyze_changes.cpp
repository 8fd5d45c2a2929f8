/*
 * Compares two recorded snapshots of one root and prints which folders grew, shrank, appeared or
 * vanished. run_changes picks the pair, loads the folders of each, lets compare_snapshots sort
 * them into lists and hands the result to the text or the JSON writer. Each snapshot is first
 * reduced to a Side, whose map holds views of and pointers to the loaded entries, so those vectors
 * must outlive it. Because a snapshot is limited in depth and in number of folders, a folder
 * missing from one side counts as new or vanished only if that side would have held it.
 */
#include "cli/analyze_changes.hpp"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "common/saturating.hpp"
#include "cli/analyze.hpp"
#include "output/local_time.hpp"
#include "output/report_text.hpp"
#include "output/size_text.hpp"
#include "history/history_db.hpp"

namespace kuzo::cli {
namespace {

using history::StoredEntry;
using Folders = std::unordered_map<std::string_view, const StoredEntry*>;

// Counts levels by slashes: with root "/a", the path "/a/b/c" leaves "b/c", one slash, so depth 2.
// The root "/" already ends in its slash, so a single character is dropped there. The path must
// lie under the root; one no longer than the root gives 0.
std::size_t depth_below(const std::string& root, const std::string& path) {
    if (path.size() <= root.size()) return 0;
    const std::string_view rest = std::string_view(path).substr(root == "/" ? 1 : root.size() + 1);
    return static_cast<std::size_t>(std::ranges::count(rest, '/')) + 1;
}

struct Side {
    Folders folders;
    std::size_t depth = 0;
    // A snapshot that reached its size limit may have left out any folder up to this size.
    std::uint64_t cut = 0;
    std::uint64_t root_bytes = 0;
};

// The entry without a parent is the root: its size is kept apart and it stays out of the map, so
// it is never listed as a changed folder.
Side side_of(const std::string& root, const std::vector<StoredEntry>& entries) {
    Side side;
    std::uint64_t smallest = std::numeric_limits<std::uint64_t>::max();
    for (const StoredEntry& e : entries) {
        if (e.kind != "directory") continue;
        if (!e.parent_path) {
            side.root_bytes = e.bytes;
            continue;
        }
        side.folders.emplace(e.path, &e);
        side.depth = std::max(side.depth, depth_below(root, e.path));
        smallest = std::min(smallest, e.bytes);
    }
    // The 1 stands for the root, which is not in the map: 3999 folders and the root reach the
    // limit of 4000. Below the limit nothing was left out for lack of room and cut stays 0.
    if (side.folders.size() + 1 >= snapshot_folder_limit) side.cut = smallest;
    return side;
}

// Whether a folder absent from `other` was really absent there: its parent is there (or is the
// root), and it is larger than anything the other snapshot may have left out.
bool really_absent(const StoredEntry& e, const std::string& root, const Side& other) {
    // With a cut of 10 MB, an absent folder of 10 MB or less may just have been left out, so it is
    // not reported. With a cut of 0 this still drops folders of 0 bytes.
    if (e.bytes <= other.cut || !e.parent_path) return false;
    // This also keeps a new subtree to its top: if "/r/a" and "/r/a/b" are both new, the parent of
    // "/r/a/b" is missing on the other side, so "/r/a" alone is listed.
    return *e.parent_path == root || other.folders.contains(*e.parent_path);
}

// The sizes are unsigned, so the smaller is taken from the larger to keep the result from
// wrapping.
std::uint64_t change_of(const FolderChange& c) { return c.after > c.before ? c.after - c.before : c.before - c.after; }

// For new and vanished folders one size is 0, so the larger of the two is the folder's size. Equal
// sizes go by path, since the order that comes out of the hash map is not fixed.
void order_and_cut(std::vector<FolderChange>& list, std::size_t top, bool by_change) {
    std::ranges::sort(list, [&](const FolderChange& a, const FolderChange& b) {
        const std::uint64_t x = by_change ? change_of(a) : std::max(a.before, a.after);
        const std::uint64_t y = by_change ? change_of(b) : std::max(b.before, b.after);
        if (x != y) return x > y;
        return a.path < b.path;
    });
    if (list.size() > top) list.resize(top);
}

// Clamps to the signed range before the cast, and the clamped value can be negated without
// overflow: 100 before and 40 after give -60.
std::int64_t difference(std::uint64_t before, std::uint64_t after) {
    constexpr auto top = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (after >= before) return static_cast<std::int64_t>(std::min(after - before, top));
    return -static_cast<std::int64_t>(std::min(before - after, top));
}

std::string signed_size(std::uint64_t before, std::uint64_t after) {
    if (after >= before) return "+" + output::size_text(after - before);
    return "-" + output::size_text(before - after);
}

std::string shown_path(const std::string& root, const std::string& path) {
    if (path.size() > root.size() && path.starts_with(root))
        return output::display_path(path.substr(root == "/" ? 1 : root.size() + 1));
    return output::display_path(path);
}

std::string changes_text(const std::string& root, const SnapshotChanges& c) {
    std::string r = "CHANGES IN " + output::display_path(root) + "\n";
    r += output::separator_line();
    const auto side = [](const history::SnapshotHeader& h, std::size_t depth) {
        return output::local_date_time(h.scanned_at) + "  (snapshot " + std::to_string(h.id) + ", depth " +
               std::to_string(depth) + ")\n";
    };
    r += "From                     " + side(c.from, c.from_depth);
    r += "To                       " + side(c.to, c.to_depth);
    // A folder below what one snapshot recorded cannot be told to have changed.
    if (c.from_depth != c.to_depth) {
        // Names the snapshot with the smaller depth, the one that limits the comparison.
        const std::int64_t shallower = c.from_depth < c.to_depth ? c.from.id : c.to.id;
        r += "Compared                 down to depth " + std::to_string(c.depth) + ": snapshot " +
             std::to_string(shallower) + " recorded no deeper\n";
    }
    r += "Size                     " + output::size_text(c.bytes_before) + " \u2192 " +
         output::size_text(c.bytes_after) + "  (" + signed_size(c.bytes_before, c.bytes_after) + ")\n";
    r += "Free on its disk         " + output::size_text(c.from.disk_free) + " \u2192 " +
         output::size_text(c.to.disk_free) + "  (" + signed_size(c.from.disk_free, c.to.disk_free) + ")\n";
    const auto list = [&](const char* title, const std::vector<FolderChange>& items, bool both, const char* none) {
        r += std::string("\n") + title + "\n";
        if (items.empty()) r += std::string(none) + "\n";
        for (const FolderChange& f : items) {
            if (both) {
                r += output::pad_left(signed_size(f.before, f.after), 12) + "  " + output::size_text(f.before) +
                     " \u2192 " + output::size_text(f.after) + "  " + shown_path(root, f.path) + "\n";
            } else {
                // A one-sided entry has 0 on its missing side, so the maximum is its size for new
                // and vanished folders alike.
                r += output::pad_left(output::size_text(std::max(f.before, f.after)), 12) + "  " +
                     shown_path(root, f.path) + "\n";
            }
        }
    };
    list("GREW", c.grew, true, "No folder grew.");
    list("SHRANK", c.shrank, true, "No folder shrank.");
    list("NEW FOLDERS", c.added, false, "No new folders.");
    list("VANISHED FOLDERS", c.vanished, false, "No folder vanished.");
    return r;
}

std::string changes_json(const std::string& root, const SnapshotChanges& c) {
    using nlohmann::ordered_json;
    const auto side = [](const history::SnapshotHeader& h, std::uint64_t bytes, std::size_t depth) {
        return ordered_json{{"snapshot_id", h.id},        {"scanned_at", h.scanned_at}, {"bytes", bytes},
                            {"disk_total", h.disk_total}, {"free_bytes", h.disk_free},  {"depth", depth}};
    };
    const auto changed = [](const std::vector<FolderChange>& items) {
        ordered_json list = ordered_json::array();
        for (const FolderChange& f : items) {
            list.push_back({{"path", f.path},
                            {"bytes_before", f.before},
                            {"bytes_after", f.after},
                            {"change", difference(f.before, f.after)}});
        }
        return list;
    };
    const auto one_sided = [](const std::vector<FolderChange>& items, bool after) {
        ordered_json list = ordered_json::array();
        for (const FolderChange& f : items) list.push_back({{"path", f.path}, {"bytes", after ? f.after : f.before}});
        return list;
    };
    const ordered_json doc = {{"root", root},
                              {"from", side(c.from, c.bytes_before, c.from_depth)},
                              {"to", side(c.to, c.bytes_after, c.to_depth)},
                              {"compared_depth", c.depth},
                              {"bytes_change", difference(c.bytes_before, c.bytes_after)},
                              {"free_change", difference(c.from.disk_free, c.to.disk_free)},
                              {"grew", changed(c.grew)},
                              {"shrank", changed(c.shrank)},
                              {"new", one_sided(c.added, true)},
                              {"vanished", one_sided(c.vanished, false)}};
    // Paths may hold bytes that are not valid UTF-8. The replace handler puts a replacement
    // character there, where the default would throw.
    return doc.dump(-1, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

// The earlier snapshot: the one before the newest, or the newest other one at least `days` old.
Result<const history::SnapshotHeader*> earlier(const std::vector<history::SnapshotHeader>& newest_first,
                                               std::optional<std::uint64_t> days, const std::string& root) {
    // Needs at least two snapshots, which run_changes checks before calling.
    if (!days) return &newest_first[1];
    const std::int64_t now = history::now_seconds();
    const std::uint64_t span = sat_mul(*days, 86400);
    // A span longer than the time since the epoch, such as a huge DAYS that saturated, would make
    // the subtraction below meaningless. It skips the search and ends in the error instead. For 2
    // days the span is 172800 seconds.
    const bool before_epoch = span > static_cast<std::uint64_t>(std::max<std::int64_t>(now, 0));
    const std::int64_t latest = before_epoch ? 0 : now - static_cast<std::int64_t>(span);
    // Starts at 1 because index 0 is the later side of the comparison. The list is newest first,
    // so the first match is the newest one old enough.
    for (std::size_t i = 1; i < newest_first.size() && !before_epoch; ++i) {
        if (newest_first[i].scanned_at <= latest) return &newest_first[i];
    }
    const history::SnapshotHeader& oldest = newest_first.back();
    return fail("no snapshot of " + output::display_path(root) + " is " + output::days_text(*days) +
                " old yet: the oldest, snapshot " + std::to_string(oldest.id) + ", is from " +
                output::local_date_time(oldest.scanned_at));
}

}  // namespace

SnapshotChanges compare_snapshots(const std::string& root, const history::SnapshotHeader& from,
                                  const std::vector<StoredEntry>& before, const history::SnapshotHeader& to,
                                  const std::vector<StoredEntry>& after, std::size_t top) {
    const Side old_side = side_of(root, before);
    const Side new_side = side_of(root, after);
    // With depths 3 and 5, folders at levels 4 and 5 are skipped on both sides: the shallower
    // snapshot holds none, and they would look new or vanished.
    const std::size_t depth = std::min(old_side.depth, new_side.depth);
    SnapshotChanges c{.from = from,
                      .to = to,
                      .from_depth = old_side.depth,
                      .to_depth = new_side.depth,
                      .depth = depth,
                      .bytes_before = old_side.root_bytes,
                      .bytes_after = new_side.root_bytes,
                      .grew = {},
                      .shrank = {},
                      .added = {},
                      .vanished = {}};
    // This pass finds grown, shrunk and new folders; a folder of unchanged size goes into no list.
    // The pass after it looks just for folders that the newer side lacks.
    for (const auto& [path, e] : new_side.folders) {
        if (depth_below(root, e->path) > depth) continue;
        if (const auto old = old_side.folders.find(path); old != old_side.folders.end()) {
            const FolderChange change{e->path, old->second->bytes, e->bytes};
            if (change.after > change.before) c.grew.push_back(change);
            if (change.after < change.before) c.shrank.push_back(change);
        } else if (really_absent(*e, root, old_side)) {
            c.added.push_back({e->path, 0, e->bytes});
        }
    }
    for (const auto& [path, e] : old_side.folders) {
        if (depth_below(root, e->path) > depth || new_side.folders.contains(path)) continue;
        if (really_absent(*e, root, new_side)) c.vanished.push_back({e->path, e->bytes, 0});
    }
    // Cut only after both passes, since the largest entries are not known until a list is
    // complete.
    order_and_cut(c.grew, top, true);
    order_and_cut(c.shrank, top, true);
    order_and_cut(c.added, top, false);
    order_and_cut(c.vanished, top, false);
    return c;
}

Result<void> run_changes(const ChangesOpts& opts) {
    const std::string root = history::stored_path(opts.root);
    KUZO_TRY(db, history::HistoryDb::open_existing_read_only());
    std::vector<history::SnapshotHeader> headers;
    // Without a history database the headers stay empty, which ends in the same message as a
    // folder never analyzed.
    if (*db) {
        KUZO_TRY(found, history::snapshots_of(**db, opts.root));
        headers = std::move(*found);
    }
    if (headers.empty())
        return fail("no snapshot of " + output::display_path(opts.root) +
                    " yet: `analyze` records one each time it runs");
    if (headers.size() == 1)
        return fail("only one snapshot of " + output::display_path(opts.root) + " so far: nothing to compare it with");
    // The pointer leads into headers, so that vector must not change while from and to are in use.
    KUZO_TRY(earlier_one, earlier(headers, opts.since, opts.root));
    const history::SnapshotHeader& from = **earlier_one;
    const history::SnapshotHeader& to = headers.front();
    KUZO_TRY(before, history::snapshot_folders(**db, from.id));
    KUZO_TRY(after, history::snapshot_folders(**db, to.id));
    const SnapshotChanges changes = compare_snapshots(root, from, *before, to, *after, opts.top);
    output::out(opts.json ? changes_json(root, changes) : changes_text(root, changes));
    return {};
}

}  // namespace kuzo::cli
