/*
 * Turns a finished measurement of a folder tree into the two outputs of "analyze", aligned text
 * and one JSON document. Both first arrange the flat folder list into a Tree, which links each
 * folder to its sub-folders of at least 1 % and sums what is left over, and then walk that tree
 * from the root. The nodes point into the report instead of copying it, so the report has to
 * outlive the walk. The subtractions saturate, so figures that do not quite add up end at 0
 * instead of wrapping.
 */
#include "cli/analyze_report.hpp"

#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "common/base64.hpp"
#include "common/saturating.hpp"
#include "common/utf8.hpp"
#include "plan/category_costs.hpp"
#include "output/local_time.hpp"
#include "output/report_text.hpp"
#include "output/size_text.hpp"

namespace kuzo::cli {
namespace {

using nlohmann::ordered_json;

// A reported folder with the sub-folders shown under it, the files lying directly in it, and
// what its other sub-folders hold.
struct Node {
    const tree::FolderUsage* folder = nullptr;
    std::vector<std::size_t> shown;
    tree::SpaceTotals other;   // its sub-folders not shown
    std::uint64_t folded = 0;  // how many those are
    bool expanded = false;     // above the depth: its parts are shown
};

// Built in two passes: the first links each folder to its parent by path, the second works out the
// leftovers. The second needs every "shown" list to be finished, because a folder's leftover is
// its total less its own files and the children shown.
class Tree {
public:
    Tree(const tree::TreeUsage& usage, std::size_t depth) {
        std::unordered_map<std::string_view, std::size_t> index;
        nodes_.reserve(usage.folders.size());
        for (const tree::FolderUsage& f : usage.folders) {
            index.emplace(f.path, nodes_.size());
            nodes_.emplace_back().folder = &f;
        }
        // Largest first, so each folder's sub-folders come in the order they are shown.
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            const tree::FolderUsage& f = *nodes_[i].folder;
            if (f.depth == 0) {
                root_ = i;
                continue;
            }
            // The parent's path is everything before the last slash: "a/b/c" belongs to "a/b". A
            // path without a slash, such as "a", looks up the empty path, which is how the root
            // has to be listed for its direct children to be found.
            const auto slash = f.path.rfind('/');
            const auto parent =
                index.find(slash == std::string::npos ? std::string_view() : std::string_view(f.path).substr(0, slash));
            // A folder whose parent is not in the list gets no row of its own, since the walk
            // reaches folders only through their parents.
            if (parent == index.end()) continue;
            Node& p = nodes_[parent->second];
            // A child under 1 % is not linked here, so the second pass leaves its bytes in the
            // parent's "other".
            if (shown_in(f.totals.bytes, p.folder->totals.bytes)) p.shown.push_back(i);
        }
        for (Node& n : nodes_) {
            // With a depth of 2, folders at depth 0 and 1 are broken down, and those at depth 2
            // keep "other" and "folded" at zero.
            if (n.folder->depth >= depth) continue;
            n.expanded = true;
            // What neither the shown sub-folders nor the files here account for.
            tree::SpaceTotals rest = n.folder->totals;
            const tree::SpaceTotals& here = n.folder->direct;
            // A folder of 1000 bytes with 200 in its own files and one shown child of 700 is left
            // with 1000 - 200 - 700 = 100 for "other".
            rest.bytes = sat_sub(rest.bytes, here.bytes);
            rest.files = sat_sub(rest.files, here.files);
            rest.reclaim = sat_sub(rest.reclaim, here.reclaim);
            for (const std::size_t child : n.shown) {
                const tree::SpaceTotals& c = nodes_[child].folder->totals;
                rest.bytes = sat_sub(rest.bytes, c.bytes);
                rest.files = sat_sub(rest.files, c.files);
                // The child goes together with the folders inside it: a child that counts 4
                // folders takes 5 off.
                rest.folders = sat_sub(rest.folders, sat_add(c.folders, 1));
                rest.reclaim = sat_sub(rest.reclaim, c.reclaim);
            }
            n.other = rest;
            n.folded = sat_sub(n.folder->subfolders, n.shown.size());
        }
    }

    const Node* root() const { return root_ ? &nodes_[*root_] : nullptr; }
    const Node& at(std::size_t i) const { return nodes_[i]; }

private:
    std::vector<Node> nodes_;
    std::optional<std::size_t> root_;
};

// Rounds to one decimal by scaling: 1 of 3 gives 33.33, times 10 is 333.3, rounded 333, so 33.3.
// An empty parent gives 0 instead of a division by zero.
double share_percent(std::uint64_t bytes, std::uint64_t parent) {
    if (parent == 0) return 0.0;
    const double share = static_cast<double>(bytes) * 100.0 / static_cast<double>(parent);
    return std::round(share * 10.0) / 10.0;
}

std::string last_name(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A folder that belongs to a category is marked even when its reclaim is 0; one without a category
// is marked only when something in it would go.
std::string mark_text(const tree::FolderUsage& f) {
    if (!f.category.empty()) {
        return "  [" + std::string(f.category) + ", clean reclaims " + output::size_text(f.totals.reclaim) + "]";
    }
    if (f.totals.reclaim > 0) return "  [clean reclaims " + output::size_text(f.totals.reclaim) + "]";
    return "";
}

// The widths 11, 7 and 9 are those of the heading in analyze_text and have to change together with
// it. The name comes last and unpadded, indented two spaces per level, so depth 3 starts 6 columns
// further in.
std::string row(std::uint64_t bytes, double share, std::uint64_t files, std::size_t depth, const std::string& name) {
    return output::pad_left(output::size_text(bytes), 11) + "  " + output::pad_left(fmt::format("{:.1f} %", share), 7) +
           "  " + output::pad_left(std::to_string(files), 9) + "  " + std::string(2 * depth, ' ') + name;
}

constexpr const char* files_here_name = "(files)";

// Bytes can be left over with no folder folded, and then the row is a bare "other" with no count.
std::string other_name(std::uint64_t folded) {
    if (folded == 0) return "other";
    return fmt::format("other ({} {} under 1 %)", folded, folded == 1 ? "folder" : "folders");
}

// Rows of nothing (0 B) are left out: an empty folder folded away, or a folder with no files
// of its own, says nothing about where the space went.
void tree_lines(const Tree& tree, const Node& node, std::uint64_t parent_bytes, const std::string& root,
                std::string& out) {
    const tree::FolderUsage& f = *node.folder;
    const std::string name = f.depth == 0 ? output::display_path(root) : terminal_text(last_name(f.path));
    const double share = f.depth == 0 ? 100.0 : share_percent(f.totals.bytes, parent_bytes);
    out += row(f.totals.bytes, share, f.totals.files, f.depth, name) + mark_text(f) + "\n";
    if (!node.expanded) return;
    const tree::SpaceTotals& here = f.direct;
    // Starts as done when the files hold no bytes, which keeps their row out at both places below.
    bool files_shown = here.bytes == 0;
    const auto files_row = [&] {
        out +=
            row(here.bytes, share_percent(here.bytes, f.totals.bytes), here.files, f.depth + 1, files_here_name) + "\n";
        files_shown = true;
    };
    // The files here take their place among the sub-folders by size.
    for (const std::size_t child : node.shown) {
        const Node& c = tree.at(child);
        // Strictly larger, so at equal size the folder comes first. With files of 300 between
        // children of 500 and 200 the order is 500, files, 200.
        if (!files_shown && here.bytes > c.folder->totals.bytes) files_row();
        tree_lines(tree, c, f.totals.bytes, root, out);
    }
    if (!files_shown) files_row();
    if (node.other.bytes > 0) {
        out += row(node.other.bytes, share_percent(node.other.bytes, f.totals.bytes), node.other.files, f.depth + 1,
                   other_name(node.folded)) +
               "\n";
    }
}

// As `scan --json` gives it: "path" shows such a name with U+FFFD, which several names can share;
// a script acts on the bytes.
ordered_json with_bytes(ordered_json item, const std::string& path) {
    if (!is_valid_utf8(path)) item["path_base64"] = base64(path);
    return item;
}

ordered_json tree_json(const Tree& tree, const Node& node, std::uint64_t parent_bytes, const std::string& root) {
    const tree::FolderUsage& f = *node.folder;
    ordered_json children = ordered_json::array();
    for (const std::size_t child : node.shown)
        children.push_back(tree_json(tree, tree.at(child), f.totals.bytes, root));
    ordered_json other = nullptr;
    ordered_json files_here = nullptr;
    // Looser than the text, which goes by bytes: folders folded away with 0 bytes are still
    // reported here, as are empty files in "files_here". Both keys stay null where the folder was
    // not broken down.
    if (node.expanded && (node.folded > 0 || node.other.bytes > 0)) {
        other = {{"bytes", node.other.bytes},
                 {"share_percent", share_percent(node.other.bytes, f.totals.bytes)},
                 {"files", node.other.files},
                 {"folded_folders", node.folded},
                 {"reclaimable_bytes", node.other.reclaim}};
    }
    if (node.expanded && f.direct.files > 0) {
        files_here = {{"bytes", f.direct.bytes},
                      {"share_percent", share_percent(f.direct.bytes, f.totals.bytes)},
                      {"files", f.direct.files},
                      {"reclaimable_bytes", f.direct.reclaim}};
    }
    const std::string path = below(root, f.path);
    return with_bytes({{"path", lossy_utf8(path)},
                       {"bytes", f.totals.bytes},
                       {"share_percent", f.depth == 0 ? 100.0 : share_percent(f.totals.bytes, parent_bytes)},
                       {"files", f.totals.files},
                       {"folders", f.totals.folders},
                       {"category", f.category.empty() ? ordered_json(nullptr) : ordered_json(std::string(f.category))},
                       {"reclaimable_bytes", f.totals.reclaim},
                       {"children", std::move(children)},
                       {"files_here", std::move(files_here)},
                       {"other", std::move(other)}},
                      path);
}

const tree::FolderUsage* root_folder(const AnalyzeReport& r) {
    for (const tree::FolderUsage& f : r.usage.folders) {
        if (f.depth == 0) return &f;
    }
    return nullptr;
}

std::uint64_t categories_total(const AnalyzeReport& r) {
    std::uint64_t sum = 0;
    for (const CategoryReclaim& c : r.categories) sum = sat_add(sum, c.bytes);
    return sum;
}

}  // namespace

// The root "/" already ends in the separator, so "/" and "a" give "/a", while "/data" and "a" give
// "/data/a". An empty path means the root itself.
std::string below(const std::string& root, std::string_view relative) {
    std::string path = root;
    if (relative.empty()) return path;
    if (path != "/") path += '/';
    path.append(relative);
    return path;
}

// Compares in whole numbers, so rounding cannot move the limit: of 250 bytes, 3 is shown (300 >=
// 250) and 2 is not. A product that would overflow saturates and so still meets any parent size. A
// folder of 0 bytes is refused even under an empty parent, where 0 >= 0 would hold.
bool shown_in(std::uint64_t bytes, std::uint64_t parent_bytes) {
    return bytes > 0 && sat_mul(bytes, 100) >= parent_bytes;
}

std::string analyze_text(const AnalyzeReport& r) {
    const tree::FolderUsage* top = root_folder(r);
    const tree::SpaceTotals totals = top ? top->totals : tree::SpaceTotals{};
    std::string out = "KUZO CLEANER ANALYSIS\n";
    out += output::separator_line();
    out += "Folder                   " + output::display_path(r.root) + "\n";
    out += output::size_line("Total                    ", totals.bytes);
    out += output::figure_line("Files                    ", std::to_string(totals.files));
    out += output::figure_line("Folders                  ", std::to_string(totals.folders));
    // Left out rather than shown as 0 when the catalogue is not known, since 0 would read as
    // nothing to clean.
    if (r.catalogue_known) out += output::size_line("Clean would reclaim      ", categories_total(r));
    if (r.usage.unreadable > 0)
        out += output::figure_line("Unreadable folders       ", std::to_string(r.usage.unreadable));
    out += output::size_line("Free on its disk         ", r.space.free);
    out += output::figure_line("Duration                 ", output::duration_text(r.duration_ms));

    const Tree tree(r.usage, r.depth);
    out += fmt::format(
        "\nLARGEST FOLDERS (down to depth {}; \"{}\" are the files lying in a folder, \"other\" its folders "
        "under 1 %)\n",
        r.depth, files_here_name);
    out += output::pad_left("SIZE", 11) + "  " + output::pad_left("SHARE", 7) + "  " + output::pad_left("FILES", 9) +
           "  FOLDER\n";
    if (const Node* root = tree.root()) tree_lines(tree, *root, 0, r.root, out);

    out += "\nLARGEST FILES\n";
    if (r.usage.files.empty()) out += "No files.\n";
    for (const tree::FileUsage& f : r.usage.files)
        out += output::pad_left(output::size_text(f.bytes), 11) + "  " + output::display_path(f.path) + "\n";

    bool any = false;
    for (const CategoryReclaim& c : r.categories) {
        if (c.bytes == 0) continue;
        if (!any) out += "\nCLEAN WOULD RECLAIM HERE\n";
        any = true;
        out += output::pad_left(output::size_text(c.bytes), 11) + "  " + std::string(c.category) + "\n";
    }
    return out;
}

std::string analyze_json(const AnalyzeReport& r) {
    const tree::FolderUsage* top = root_folder(r);
    const tree::SpaceTotals totals = top ? top->totals : tree::SpaceTotals{};
    ordered_json files = ordered_json::array();
    for (const tree::FileUsage& f : r.usage.files) {
        const std::string path = below(r.root, f.path);
        files.push_back(with_bytes({{"path", lossy_utf8(path)}, {"bytes", f.bytes}}, path));
    }
    ordered_json categories = ordered_json::array();
    for (const CategoryReclaim& c : r.categories) {
        // Every category is listed, also those with 0 bytes that the text drops; null marks an
        // amount that is not known.
        categories.push_back(
            {{"category", c.category},
             {"explain", plan::category_cost(c.category).value_or("")},
             {"reclaimable_bytes", r.catalogue_known ? ordered_json(c.bytes) : ordered_json(nullptr)}});
    }
    const Tree tree(r.usage, r.depth);
    ordered_json doc = {
        {"root", lossy_utf8(r.root)},
        {"total_bytes", totals.bytes},
        {"files", totals.files},
        {"folders", totals.folders},
        {"reclaimable_bytes", r.catalogue_known ? ordered_json(categories_total(r)) : ordered_json(nullptr)},
        {"unreadable_folders", r.usage.unreadable},
        {"disk_total", r.space.total},
        {"free_bytes", r.space.free},
        {"duration_ms", r.duration_ms},
        {"depth", r.depth},
        {"tree", tree.root() ? tree_json(tree, *tree.root(), 0, r.root) : ordered_json(nullptr)},
        {"largest_files", std::move(files)},
        {"categories", std::move(categories)},
        {"snapshot_id", r.snapshot_id ? ordered_json(*r.snapshot_id) : ordered_json(nullptr)}};
    // Compact, on one line, with UTF-8 kept as it is. The replace handler puts U+FFFD for invalid
    // bytes in a string, where the default one would throw and lose the report.
    return doc.dump(-1, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace kuzo::cli
