/*
 * Places everything a maximal cleaning would delete in the tree under one root, then finds the
 * size of each item. tree_candidates resolves the locations first and files the items under them
 * by relative path; items the walk cannot meet are set apart. Once the tree has been walked,
 * candidate_sizes takes the sizes found there and measures the rest. Items are known by their
 * index in `candidates`, so that list must keep its order between the two calls.
 */
#include "plan/analyze_catalogue.hpp"

#include <optional>
#include <unordered_map>

#include "common/home.hpp"
#include "plan/category_costs.hpp"
#include "safety/real_path_cache.hpp"
#include "tree/measure.hpp"

namespace kuzo::plan {
namespace {

// The slash test keeps "/a/bc" out of "/a/b", and a folder does not lie in itself. "/" has its own
// case because no second slash follows it.
bool lies_in(std::string_view path, std::string_view folder) {
    if (folder == "/") return path.starts_with('/');
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// "" for the root itself, "a/b" below it; none outside.
std::optional<std::string> relative_to(const std::string& path, const std::string& root) {
    if (path == root) return std::string();
    if (!lies_in(path, root)) return std::nullopt;
    // Drops the root and the slash after it: "/a/b/c" under "/a" gives "b/c". For "/" the root is
    // the slash, so one character goes.
    return path.substr(root == "/" ? 1 : root.size() + 1);
}

std::optional<std::string> real_path(const std::filesystem::path& path) {
    auto real = safety::resolve_now(path.native());
    if (!real) return std::nullopt;
    return *std::move(real);
}

struct Placed {
    std::string real;
    std::optional<std::string> relative;  // in the tree
};

// Holds references to the root and the tree, so both must outlive it.
class Placer {
public:
    Placer(const std::string& real_root, tree::TreeCatalogue& tree) : root_(real_root), tree_(tree) {}

    // A location's place; it marks the tree's folder there, or the root when the root lies in it.
    const Placed* place(const std::filesystem::path& location, std::string_view category, bool emptied) {
        auto real = real_path(location);
        if (!real) return nullptr;
        Placed placed{*real, relative_to(*real, root_)};
        if (placed.relative) {
            tree_.locations.emplace(*placed.relative, tree::TreeCatalogue::Location{category, emptied});
        } else if (lies_in(root_, placed.real) && placed.real.size() > innermost_) {
            // The longest enclosing path is the closest one: for a root "/a/b/c" inside both "/a"
            // and "/a/b", the category comes from "/a/b" in whichever order they arrive.
            // `root_goes`, once true, stays so.
            innermost_ = placed.real.size();
            tree_.root_category = category;
            tree_.root_goes = tree_.root_goes || emptied;
        }
        // Keyed by the location as it was given, not as resolved, because find() is asked with a
        // candidate's own `root`.
        return &(placed_[location.native()] = std::move(placed));
    }

    const Placed* find(const std::filesystem::path& location) const {
        const auto it = placed_.find(location.native());
        return it == placed_.end() ? nullptr : &it->second;
    }

private:
    const std::string& root_;
    tree::TreeCatalogue& tree_;
    std::unordered_map<std::string, Placed> placed_;
    std::size_t innermost_ = 0;
};

}  // namespace

Result<TreeCandidates> tree_candidates(const std::string& real_root, const std::filesystem::path& given_root) {
    Opts everything;
    everything.max = true;
    KUZO_TRY(listing, list_candidates(everything));
    TreeCandidates out;
    Placer placer(real_root, out.tree);
    for (const PlannedLocation& planned : listing->plan.locations) {
        // Not marked as emptied, because its items are entered one by one below. The backup folder
        // has no such items and is marked as a whole.
        if (planned.fate == Fate::listed) placer.place(planned.root, planned.location->label, false);
    }
    if (listing->plan.backups == Fate::listed) {
        KUZO_TRY(home_dir, home());
        placer.place(*home_dir / backup_relative_path, device_backups_category, true);
    }
    out.candidates = std::move(listing->found.candidates);
    for (std::size_t i = 0; i < out.candidates.size(); ++i) {
        const Candidate& c = out.candidates[i];
        const Placed* location = placer.find(c.root);
        if (location == nullptr) continue;  // vanished since it was listed
        const std::string name = c.path.filename().native();
        if (location->relative) {
            // In the root itself the relative path is empty, and a leading slash would spoil the
            // key. Otherwise "a/b" and "c" give "a/b/c".
            out.tree.candidates.emplace(location->relative->empty() ? name : *location->relative + "/" + name, i);
            continue;
        }
        // Resolving the location is enough, since the listing leaves out items that are links
        // themselves. An item outside the tree can still contain its root, which then goes with
        // it.
        const std::string real_item = location->real + "/" + name;
        if (real_root == real_item || lies_in(real_root, real_item)) {
            out.tree.root_goes = true;
        } else if (lies_in(c.path.native(), given_root.native())) {
            out.apart.push_back(i);
        }
    }
    return out;
}

std::vector<std::uint64_t> candidate_sizes(const TreeCandidates& found, const tree::TreeUsage& usage,
                                           std::size_t threads) {
    std::vector<std::uint64_t> sizes(found.candidates.size(), 0);
    std::vector<std::size_t> unmet = found.apart;
    for (const auto& [path, index] : found.tree.candidates) {
        // An index past the walk's results, or one without a size, counts as not met.
        if (index < usage.candidate_bytes.size() && usage.candidate_bytes[index]) {
            sizes[index] = *usage.candidate_bytes[index];
        } else {
            unmet.push_back(index);  // beyond a mount point, or gone
        }
    }
    std::vector<std::filesystem::path> paths;
    paths.reserve(unmet.size());
    for (const std::size_t i : unmet) paths.push_back(found.candidates[i].path);
    // One call for all of them; its results are in the order of `unmet`, which leads back to each
    // item's index.
    const auto measured = tree::measure(paths, threads);
    // As the walk counts them: every name of a file with several.
    for (std::size_t k = 0; k < unmet.size(); ++k) sizes[unmet[k]] = measured[k].all_names;
    return sizes;
}

}  // namespace kuzo::plan
