/*
 * Measures many paths in parallel and returns their sizes in input order. Workers first claim
 * whole paths by index; one that finds none left goes idle, and the walks still running then open
 * sub-folders and queue them for it. Each task carries the index of its path, so every part of a
 * tree adds to the same total. Work ends when the queue is empty, all paths are claimed and no
 * worker is busy.
 */
#include "engine/measure.hpp"

#include <fcntl.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "common/saturating.hpp"
#include "engine/descriptor_budget.hpp"
#include "engine/file_system_id.hpp"
#include "engine/fs.hpp"
#include "engine/progress.hpp"
#include "engine/sizer.hpp"
#include "common/unique_fd.hpp"
#include "engine/walk.hpp"
#include "engine/walk_plan.hpp"

namespace kuzo::engine {
namespace {

namespace fs = std::filesystem;

// Workers take whole paths in order; a walker hands sub-folders, already
// opened, to workers that have run out of paths.
class Pool {
public:
    Pool(const std::vector<fs::path>& paths, const WalkPlan& plan)
        : paths_(paths), plan_(plan), budget_(plan.descriptors, plan.open_levels), totals_(paths.size()) {}

    std::vector<std::uint64_t> run();

private:
    struct Task {
        std::size_t job;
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

    void work();
    void measure_job(std::size_t job);
    void walk(std::size_t job, BudgetedFd folder);
    bool offer(Task task);
    void add(std::size_t job, std::uint64_t bytes);

    // A reference, so the caller's vector must outlive the pool.
    const std::vector<fs::path>& paths_;
    WalkPlan plan_;
    DescriptorBudget budget_;
    std::vector<std::atomic<std::uint64_t>> totals_;

    // Guards `handed_over_`, `next_job_` and `busy_`. `idle_` also changes under it, but is atomic
    // so that `Donor::take` can look without locking.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Task> handed_over_;
    std::size_t next_job_ = 0;
    std::size_t busy_ = 0;
    std::atomic<std::size_t> idle_{0};
};

std::vector<std::uint64_t> Pool::run() {
    std::vector<std::thread> helpers;
    try {
        // Counts from 1 because the calling thread is a worker too: a plan for 4 threads starts 3
        // helpers.
        for (std::size_t i = 1; i < plan_.threads; ++i) helpers.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // Fewer threads than planned still measure everything.
    }
    work();
    for (auto& helper : helpers) helper.join();
    std::vector<std::uint64_t> sizes;
    sizes.reserve(totals_.size());
    // The joins above make every helper's relaxed additions visible here.
    for (const auto& total : totals_) sizes.push_back(total.load());
    return sizes;
}

void Pool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!handed_over_.empty()) {
            Task task = std::move(handed_over_.front());
            handed_over_.pop_front();
            ++busy_;
            lock.unlock();
            walk(task.job, std::move(task.folder));
            lock.lock();
            --busy_;
            continue;
        }
        if (next_job_ < paths_.size()) {
            const std::size_t job = next_job_++;
            ++busy_;
            lock.unlock();
            measure_job(job);
            lock.lock();
            --busy_;
            continue;
        }
        // A busy worker could still queue folders, so only a count of zero ends the work. The
        // wake-up lets the waiting workers see the same state and return.
        if (busy_ == 0) {
            changed_.notify_all();
            return;
        }
        idle_.fetch_add(1);
        // Waiting releases the mutex. A spurious wake-up does no harm, since the loop tests
        // everything again.
        changed_.wait(lock);
        idle_.fetch_sub(1);
    }
}

void Pool::measure_job(std::size_t job) {
    progress::set_location(paths_[job]);
    TreeStart start = start_tree(paths_[job], &budget_);
    if (!start.folder) {
        add(job, start.bytes);
        return;
    }
    walk(job, std::move(start.folder));
}

// `folder` counts against the budget until the walk closes it.
void Pool::walk(std::size_t job, BudgetedFd folder) {
    // Declared before the sizer, which keeps a pointer to it. If the file system cannot be
    // identified there is no donor, and this walk measures the whole folder itself.
    std::optional<Donor> donor;
    if (const auto file_system = file_system_of(folder.get(), "")) donor.emplace(*this, job, *file_system);
    Sizer sizer(donor ? &*donor : nullptr);
    walk::walk_below(std::move(folder), sizer, plan_.open_levels, &budget_);
    add(job, sizer.total);
}

bool Pool::Donor::take(int dirfd, const char* name) {
    // The idle count is only a cheap hint here; `offer` tests it again under the mutex. `try_take`
    // does not wait: with no unit free, the folder stays with the current walk.
    if (pool_.idle_.load(std::memory_order_relaxed) == 0 || !pool_.budget_.try_take()) return false;
    Task task{job_, BudgetedFd(Lease(&pool_.budget_), UniqueFd(::openat(dirfd, name, walk::open_dir_flags())))};
    // Anything unusual is left to the walk itself, which knows how to report it.
    if (!task.folder) return false;
    // A folder on another file system, such as a mount point, is left to the walk.
    const auto file_system = file_system_of(task.folder.get(), "");
    if (!file_system || *file_system != file_system_) return false;
    return pool_.offer(std::move(task));
}

bool Pool::offer(Task task) {
    {
        std::lock_guard lock(mutex_);
        // Another walk may have filled the queue, or the idle worker found work, since `take`
        // looked.
        if (handed_over_.size() >= plan_.handed_over || idle_.load() == 0) {
            task.folder.reset();
            return false;
        }
        handed_over_.push_back(std::move(task));
    }
    // One task needs one worker, and notifying after the unlock spares it from waking into a held
    // mutex.
    changed_.notify_one();
    return true;
}

void Pool::add(std::size_t job, std::uint64_t bytes) {
    auto& total = totals_[job];
    std::uint64_t seen = total.load(std::memory_order_relaxed);
    // A plain atomic add would wrap on overflow. When another thread got in first, the failed
    // exchange reloads `seen` and the saturating sum is worked out again.
    while (!total.compare_exchange_weak(seen, sat_add(seen, bytes), std::memory_order_relaxed)) {
    }
}

}  // namespace

std::vector<std::uint64_t> measure(const std::vector<fs::path>& paths, std::size_t threads) {
    const WalkPlan plan = plan_walks(threads);
    // The plan decides, not the request: it may allow one thread where more were asked for.
    if (plan.threads <= 1) {
        std::vector<std::uint64_t> sizes;
        sizes.reserve(paths.size());
        for (const auto& path : paths) {
            progress::set_location(path);
            sizes.push_back(tree_size(path));
        }
        return sizes;
    }
    return Pool(paths, plan).run();
}

}  // namespace kuzo::engine
