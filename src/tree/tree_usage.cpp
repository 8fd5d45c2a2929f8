#include "tree/tree_usage.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <mutex>

#include "tree/descriptor_budget.hpp"
#include "tree/file_system_id.hpp"
#include "tree/listing.hpp"
#include "tree/progress_hook.hpp"
#include "tree/walk.hpp"
#include "tree/task_pool.hpp"
#include "tree/usage_ranking.hpp"
#include "tree/walk_plan.hpp"

namespace kuzo::tree {
namespace {

using usage::keep_largest;
using usage::larger_folder;
using usage::TopFiles;
using walk::Decision;
using walk::Kind;

void add_to(std::atomic<std::uint64_t>& total, std::uint64_t value) {
    std::uint64_t seen = total.load(std::memory_order_relaxed);
    while (!total.compare_exchange_weak(seen, sat_add(seen, value), std::memory_order_relaxed)) {
    }
}

// What the folders handed to other threads add to a folder above them whose totals are read
// (one down to the reported depth, or a catalogue item). Each thread adds what it walked itself.
class Pending {
public:
    void add(const SpaceTotals& t) {
        add_to(bytes_, t.bytes);
        add_to(files_, t.files);
        add_to(folders_, t.folders);
        add_to(reclaim_, t.reclaim);
    }
    SpaceTotals load() const { return {bytes_.load(), files_.load(), folders_.load(), reclaim_.load()}; }

private:
    std::atomic<std::uint64_t> bytes_{0}, files_{0}, folders_{0}, reclaim_{0};
};

using Chain = std::vector<std::shared_ptr<Pending>>;

// What a folder is for the catalogue, known before anything in it is seen.
struct Mark {
    std::string_view category;
    bool location = false;  // its entries may be catalogue items
    bool goes = false;      // it is, or lies in, something a clean deletes
    std::optional<std::size_t> candidate;
};

// A folder's mark from its parent's: an item of the location it lies in directly, or a location.
Mark child_mark(const TreeCatalogue& catalogue, std::size_t deepest_location, const Mark& parent,
                const std::string& path, std::size_t depth) {
    Mark mark{.category = parent.category, .location = false, .goes = parent.goes, .candidate = {}};
    if (parent.location) {
        if (const auto it = catalogue.candidates.find(path); it != catalogue.candidates.end()) {
            mark.candidate = it->second;
            mark.goes = true;
        }
    }
    if (depth <= deepest_location) {
        if (const auto it = catalogue.locations.find(path); it != catalogue.locations.end()) {
            mark.category = it->second.category;
            mark.location = true;
            mark.goes = mark.goes || it->second.emptied;
        }
    }
    return mark;
}

struct Level {
    std::size_t path_size = 0;
    std::size_t depth = 0;
    Mark mark;
    SpaceTotals totals;
    SpaceTotals direct;  // its own files: one walk lists them all, nothing is pending
    std::uint64_t subfolders = 0;
    std::shared_ptr<Pending> pending;  // only once something below was handed over
};

// A folder for another thread to walk, with what its walk needs from the folders above it.
struct Task {
    BudgetedFd folder;
    std::string path;
    std::size_t depth = 0;
    Mark mark;
    Chain chain;
};

struct CandidateSize {
    std::size_t index;
    std::uint64_t bytes;
    std::shared_ptr<Pending> pending;
};

struct PendingFolder {
    FolderUsage folder;
    std::shared_ptr<Pending> pending;
};

// What one walk found; the walks' findings are merged into one.
struct Findings {
    explicit Findings(const TreeUsageOptions& options) : files(options.top) {}

    std::vector<FolderUsage> folders;            // complete
    std::vector<PendingFolder> pending_folders;  // waiting for folders handed over below them
    TopFiles files;
    std::vector<CandidateSize> candidates;
    std::uint64_t unreadable = 0;
};

class Results {
public:
    explicit Results(const TreeUsageOptions& options) : options_(options), all_(options) {}

    void merge(Findings&& found) {
        std::lock_guard lock(mutex_);
        for (FolderUsage& f : found.folders) {
            all_.folders.push_back(std::move(f));
            if (all_.folders.size() >= 2 * options_.folder_limit) keep_largest(all_.folders, options_.folder_limit);
        }
        std::ranges::move(found.pending_folders, std::back_inserter(all_.pending_folders));
        all_.files.merge(std::move(found.files));
        std::ranges::move(found.candidates, std::back_inserter(all_.candidates));
        all_.unreadable = sat_add(all_.unreadable, found.unreadable);
    }

    // Once every walk has ended, so that every pending total is complete.
    TreeUsage finish() && {
        TreeUsage usage;
        for (PendingFolder& p : all_.pending_folders) {
            p.folder.totals.add(p.pending->load());
            all_.folders.push_back(std::move(p.folder));
        }
        keep_largest(all_.folders, options_.folder_limit);
        std::sort(all_.folders.begin(), all_.folders.end(), larger_folder);
        usage.folders = std::move(all_.folders);
        usage.files = std::move(all_.files).sorted();
        usage.candidate_bytes.resize(options_.candidates);
        for (const CandidateSize& c : all_.candidates) {
            if (c.index >= usage.candidate_bytes.size()) continue;
            usage.candidate_bytes[c.index] = c.pending ? sat_add(c.bytes, c.pending->load().bytes) : c.bytes;
        }
        usage.unreadable = all_.unreadable;
        return usage;
    }

private:
    const TreeUsageOptions& options_;
    std::mutex mutex_;
    Findings all_;
};

using Pool = TaskPool<Task>;

struct Shared {
    const TreeCatalogue& catalogue;
    const TreeUsageOptions& options;
    const std::string& root_path;
    std::size_t deepest_location = 0;
    FileSystemId file_system;
    Results results;
    Pool* pool = nullptr;  // none: one thread
};

// Walks one task's folder: keeps the path of the folder being listed and one level per folder
// open on the way down, and records each level as it is left.
class Analyzer final : public walk::Visitor {
public:
    Analyzer(Shared& shared, Task& task)
        : shared_(shared), chain_(std::move(task.chain)), path_(std::move(task.path)), found_(shared.options) {
        Level& root = levels_.emplace_back();
        root.path_size = path_.size();
        root.depth = task.depth;
        root.mark = task.mark;
    }

    void run(BudgetedFd root) {
        const std::size_t open_levels = shared_.pool ? shared_.pool->budget().open_levels() : walk::default_open_levels;
        walk::walk_below(std::move(root), *this, open_levels, shared_.pool ? &shared_.pool->budget() : nullptr);
        while (levels_.size() > 1) pop();
        const SpaceTotals own = levels_.front().totals;
        record(levels_.front());
        for (const auto& pending : chain_) pending->add(own);
        tally_.flush();
        shared_.results.merge(std::move(found_));
    }

    Decision entry(int dirfd, const walk::Entry& e) override {
        return walk::count_entry(
            dirfd, e, [&](const struct stat& st) { file(e.name, walk::length_of(st)); },
            [&] { return folder(dirfd, e.name); });
    }

    Decision enter(int, const char* name, int, std::size_t depth) override {
        // Levels the walk gave up when the tree moved are counted as far as they were seen.
        while (levels_.size() > depth && levels_.size() > 1) pop();
        const Level& parent = levels_.back();
        path_.resize(parent.path_size);
        append_name(path_, name);
        Level child;
        child.path_size = path_.size();
        child.depth = parent.depth + 1;
        child.mark = mark_of(parent.mark, path_, child.depth);
        levels_.push_back(std::move(child));
        return Decision::next;
    }

    Decision leave(int, const char*) override {
        if (levels_.size() > 1) pop();
        return Decision::next;
    }

    Decision open_failed(int, const char*, int err) override {
        // Another file system is not this one's to count; anything else could not be read.
        if (err != EXDEV) ++found_.unreadable;
        return Decision::next;
    }

    Decision list_failed(int, int) override {
        ++found_.unreadable;
        return Decision::next;
    }

private:
    static void append_name(std::string& path, const char* name) {
        if (!path.empty()) path += '/';
        path += name;
    }

    std::string child_path(const char* name) const {
        std::string path = path_;
        append_name(path, name);
        return path;
    }

    Mark mark_of(const Mark& parent, const std::string& path, std::size_t depth) const {
        return child_mark(shared_.catalogue, shared_.deepest_location, parent, path, depth);
    }

    // Whether anyone reads this level's own totals.
    bool totals_read(const Level& level) const {
        return level.depth <= shared_.options.depth || level.mark.candidate.has_value();
    }

    Decision folder(int dirfd, const char* name) {
        Level& top = levels_.back();
        top.totals.folders = sat_add(top.totals.folders, 1);
        ++top.subfolders;
        return hand_off(dirfd, name) ? Decision::next : Decision::descend;
    }

    void file(const char* name, std::uint64_t bytes) {
        Level& top = levels_.back();
        top.totals.bytes = sat_add(top.totals.bytes, bytes);
        top.totals.files = sat_add(top.totals.files, 1);
        tally_.file(bytes);
        bool goes = top.mark.goes;
        if (top.mark.location) {
            const auto& candidates = shared_.catalogue.candidates;
            if (const auto it = candidates.find(child_path(name)); it != candidates.end()) {
                found_.candidates.push_back({it->second, bytes, nullptr});
                goes = true;
            }
        }
        if (goes) top.totals.reclaim = sat_add(top.totals.reclaim, bytes);
        top.direct.bytes = sat_add(top.direct.bytes, bytes);
        top.direct.files = sat_add(top.direct.files, 1);
        if (goes) top.direct.reclaim = sat_add(top.direct.reclaim, bytes);
        found_.files.offer(bytes, [&] { return child_path(name); });
    }

    // `path_` holds the level's path until it is recorded.
    void record(const Level& level) {
        if (level.mark.candidate)
            found_.candidates.push_back({*level.mark.candidate, level.totals.bytes, level.pending});
        if (level.depth > shared_.options.depth) return;
        FolderUsage folder{.path = path_.substr(0, level.path_size),
                           .depth = level.depth,
                           .totals = level.totals,
                           .direct = level.direct,
                           .subfolders = level.subfolders,
                           .category = level.mark.category};
        if (level.pending) {
            found_.pending_folders.push_back({std::move(folder), level.pending});
            return;
        }
        found_.folders.push_back(std::move(folder));
        const std::size_t limit = shared_.options.folder_limit;
        if (found_.folders.size() >= 2 * limit) keep_largest(found_.folders, limit);
    }

    void pop() {
        record(levels_.back());
        const SpaceTotals totals = levels_.back().totals;
        levels_.pop_back();
        levels_.back().totals.add(totals);
        path_.resize(levels_.back().path_size);
    }

    // Gives sub-folder `name` to an idle thread, which then adds what it finds to every level
    // above that is read.
    bool hand_off(int dirfd, const char* name) {
        Pool* pool = shared_.pool;
        if (pool == nullptr || !pool->wanted() || !pool->budget().try_take()) return false;
        BudgetedFd folder(Lease(&pool->budget()), UniqueFd(::openat(dirfd, name, walk::open_dir_flags())));
        // Anything unusual is left to the walk itself, which knows how to report it.
        if (!folder) return false;
        const auto file_system = file_system_of(folder.get(), "");
        if (!file_system || *file_system != shared_.file_system) return false;
        const Level& parent = levels_.back();
        Task task{.folder = std::move(folder),
                  .path = child_path(name),
                  .depth = parent.depth + 1,
                  .mark = {},
                  .chain = chain_};
        task.mark = mark_of(parent.mark, task.path, task.depth);
        for (Level& level : levels_) {
            if (!totals_read(level)) continue;
            if (!level.pending) level.pending = std::make_shared<Pending>();
            task.chain.push_back(level.pending);
        }
        return pool->offer(std::move(task));
    }

    Shared& shared_;
    Chain chain_;
    std::string path_;
    std::vector<Level> levels_;
    Findings found_;
    progress::Tally tally_;
};

std::size_t depth_of(const std::string& path) {
    return path.empty() ? 0 : static_cast<std::size_t>(std::ranges::count(path, '/')) + 1;
}

}  // namespace

TreeUsage tree_usage(UniqueFd root, const std::string& root_path, const TreeCatalogue& catalogue,
                     const TreeUsageOptions& given) {
    TreeUsageOptions options = given;
    options.folder_limit = std::max<std::size_t>(options.folder_limit, 1);
    Shared shared{.catalogue = catalogue,
                  .options = options,
                  .root_path = root_path,
                  .deepest_location = 0,
                  .file_system = {},
                  .results = Results(options),
                  .pool = nullptr};
    for (const auto& [path, location] : catalogue.locations) {
        shared.deepest_location = std::max(shared.deepest_location, depth_of(path));
    }
    if (const auto file_system = file_system_of(root.get(), "")) shared.file_system = *file_system;

    Task first{.folder = {}, .path = "", .depth = 0, .mark = {}, .chain = {}};
    const Mark above{
        .category = catalogue.root_category, .location = false, .goes = catalogue.root_goes, .candidate = {}};
    first.mark = child_mark(catalogue, shared.deepest_location, above, first.path, 0);
    const auto walk_task = [&shared](Task task) {
        progress::set_location(
            std::filesystem::path(task.path.empty() ? shared.root_path : shared.root_path + "/" + task.path));
        BudgetedFd folder = std::move(task.folder);
        Analyzer(shared, task).run(std::move(folder));
    };

    const WalkPlan plan = plan_walks(options.threads);
    if (plan.threads <= 1) {
        first.folder = BudgetedFd(std::move(root));
        walk_task(std::move(first));
    } else {
        Pool pool(plan);
        shared.pool = &pool;
        first.folder = BudgetedFd(take_unit(&pool.budget()), std::move(root));
        pool.run(std::move(first), walk_task);
    }
    return std::move(shared.results).finish();
}

}  // namespace kuzo::tree
