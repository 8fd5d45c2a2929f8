#include "tree/measure.hpp"

#include <fcntl.h>

#include <atomic>
#include <optional>

#include "common/path_text.hpp"
#include "common/saturating.hpp"
#include "tree/descriptor_budget.hpp"
#include "tree/file_system_id.hpp"
#include "tree/linked_files.hpp"
#include "tree/progress_hook.hpp"
#include "tree/sizer.hpp"
#include "tree/task_pool.hpp"
#include "common/unique_fd.hpp"
#include "tree/walk.hpp"
#include "tree/walk_plan.hpp"

namespace kuzo::tree {
namespace {

namespace fs = std::filesystem;

// A trailing slash would make lstat and open follow a link at the end.
fs::path without_trailing_slashes(const fs::path& path) {
    return fs::path(std::string(without_trailing_separators(path.native())));
}

// Workers take whole paths in order; a walker hands sub-folders, already
// opened, to workers that have run out of paths.
class Pool {
public:
    Pool(const std::vector<fs::path>& paths, const WalkPlan& plan, LinkedFiles& linked)
        : paths_(paths), plan_(plan), tasks_(plan), linked_(linked), totals_(paths.size()), names_(paths.size()) {}

    // Each path's sizes but for the files with several names, which are left in `linked`.
    std::vector<TreeBytes> run();

private:
    // A path to measure, or a folder of it handed over, open.
    struct Task {
        std::size_t job = 0;
        BudgetedFd folder;
    };

    // Takes sub-folders over for the pool while some worker is idle.
    class Donor final : public HandOff {
    public:
        Donor(Pool& pool, std::size_t job, const FileSystemId& file_system)
            : pool_(pool), job_(job), file_system_(file_system) {}
        bool take(int dirfd, const char* name) override;

    private:
        Pool& pool_;
        std::size_t job_;
        FileSystemId file_system_;
    };

    void measure_job(std::size_t job);
    void walk(std::size_t job, BudgetedFd folder);
    void add(std::size_t job, const Sizer& sizer);

    const std::vector<fs::path>& paths_;
    WalkPlan plan_;
    TaskPool<Task> tasks_;
    LinkedFiles& linked_;
    std::vector<std::atomic<std::uint64_t>> totals_;
    std::vector<std::atomic<std::uint64_t>> names_;
    std::size_t next_job_ = 0;  // under the task pool's lock
};

std::vector<TreeBytes> Pool::run() {
    tasks_.run_from(
        [this](Task& task) {
            if (next_job_ >= paths_.size()) return false;
            task.job = next_job_++;
            return true;
        },
        [this](Task task) {
            if (task.folder) {
                walk(task.job, std::move(task.folder));
            } else {
                measure_job(task.job);
            }
        });
    std::vector<TreeBytes> sizes;
    sizes.reserve(totals_.size());
    for (std::size_t job = 0; job < totals_.size(); ++job) sizes.push_back({totals_[job].load(), names_[job].load()});
    return sizes;
}

void Pool::measure_job(std::size_t job) {
    progress::set_location(paths_[job]);
    TreeStart start = start_tree(paths_[job], &tasks_.budget());
    if (start.folder) {
        walk(job, std::move(start.folder));
    } else if (start.file) {
        Sizer sizer(linked_, job);
        sizer.file(*start.file);
        add(job, sizer);
    }
}

// `folder` counts against the budget until the walk closes it.
void Pool::walk(std::size_t job, BudgetedFd folder) {
    std::optional<Donor> donor;
    if (const auto file_system = file_system_of(folder.get(), "")) donor.emplace(*this, job, *file_system);
    Sizer sizer(linked_, job, donor ? &*donor : nullptr);
    walk::walk_below(std::move(folder), sizer, plan_.open_levels, &tasks_.budget());
    add(job, sizer);
}

bool Pool::Donor::take(int dirfd, const char* name) {
    DescriptorBudget& budget = pool_.tasks_.budget();
    if (!pool_.tasks_.wanted() || !budget.try_take()) return false;
    Task task{job_, BudgetedFd(Lease(&budget), UniqueFd(::openat(dirfd, name, walk::open_dir_flags())))};
    // Anything unusual is left to the walk itself, which knows how to report it.
    if (!task.folder) return false;
    const auto file_system = file_system_of(task.folder.get(), "");
    if (!file_system || *file_system != file_system_) return false;
    return pool_.tasks_.offer(std::move(task));
}

void add_to(std::atomic<std::uint64_t>& sum, std::uint64_t bytes) {
    std::uint64_t seen = sum.load(std::memory_order_relaxed);
    while (!sum.compare_exchange_weak(seen, sat_add(seen, bytes), std::memory_order_relaxed)) {
    }
}

void Pool::add(std::size_t job, const Sizer& sizer) {
    add_to(totals_[job], sizer.total);
    add_to(names_[job], sizer.all_names);
}

// `path` walked on this thread alone.
void measure_alone(const fs::path& path, Sizer& sizer) {
    TreeStart start = start_tree(path);
    if (start.folder) {
        walk::walk_below(std::move(start.folder), sizer);
    } else if (start.file) {
        sizer.file(*start.file);
    }
}

}  // namespace

TreeStart start_tree(const fs::path& given, DescriptorBudget* budget) {
    const fs::path path = without_trailing_slashes(given);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    if (S_ISREG(st.st_mode)) return {st, {}};
    if (!S_ISDIR(st.st_mode)) return {};
    // A mount point holds another file system's data, never this one's caches. The folder
    // holding it may be a link to another volume: compare with where that link leads.
    const auto parent = file_system_reached(path.has_parent_path() ? path.parent_path().c_str() : ".");
    if (parent && parent != file_system_of(AT_FDCWD, path.c_str())) return {};
    Lease unit = take_unit(budget);
    UniqueFd root(::open(path.c_str(), walk::open_dir_flags()));
    if (!root) return {};
    return {std::nullopt, BudgetedFd(std::move(unit), std::move(root))};
}

std::vector<TreeBytes> measure(const std::vector<fs::path>& paths, std::size_t threads) {
    LinkedFiles linked;
    std::vector<TreeBytes> sizes;
    const WalkPlan plan = plan_walks(threads);
    if (plan.threads <= 1) {
        sizes.reserve(paths.size());
        for (std::size_t job = 0; job < paths.size(); ++job) {
            progress::set_location(paths[job]);
            Sizer sizer(linked, job);
            measure_alone(paths[job], sizer);
            sizes.push_back({sizer.total, sizer.all_names});
        }
    } else {
        sizes = Pool(paths, plan, linked).run();
    }
    const std::vector<std::uint64_t> owned = linked.owned(paths.size());
    for (std::size_t job = 0; job < sizes.size(); ++job) sizes[job].bytes = sat_add(sizes[job].bytes, owned[job]);
    return sizes;
}

// A measurement of one path.
std::uint64_t tree_size(const fs::path& path) {
    LinkedFiles linked;
    Sizer sizer(linked, 0);
    measure_alone(path, sizer);
    return sat_add(sizer.total, linked.owned(1).front());
}

}  // namespace kuzo::tree
