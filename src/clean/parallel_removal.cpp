/*
 * Removes nested candidates one after another, in plan order, while unrelated ones go side by
 * side. Paths become comparable keys, from which the constructor builds a dependency graph and a
 * queue of unblocked indexes before it starts a thread. Workers take the smallest queued index and
 * the caller runs its own share in `wait_for`; both go through `run`, which releases whatever
 * waited. Slots, queue and counts are shared under one mutex, let go while the remove callback
 * runs. The caller has to pass an index to `recorded` once it has dealt with the outcome, or the
 * unrecorded count stays up and holds back further removals.
 */
#include "clean/parallel_removal.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "common/path_text.hpp"

namespace kuzo::clean {

std::vector<std::filesystem::path> nesting_keys(const std::vector<plan::Candidate>& candidates) {
    // Candidates sit directly inside their location, so one resolution per location does.
    std::unordered_map<std::string, std::filesystem::path> resolved;
    std::vector<std::filesystem::path> keys;
    keys.reserve(candidates.size());
    for (const plan::Candidate& c : candidates) {
        const std::filesystem::path folder = c.path.parent_path();
        auto [at, added] = resolved.try_emplace(folder.native());
        if (added) {
            std::error_code ec;
            at->second = std::filesystem::canonical(folder, ec);
            if (ec) at->second = normal_path_text(folder.native());
        }
        // The last component is joined unresolved, so a candidate that is itself a link is keyed
        // by where the link lies, not by its target.
        keys.push_back(normal_path_text((at->second / c.path.filename()).native()));
    }
    return keys;
}

ParallelRemoval::ParallelRemoval(const std::vector<std::filesystem::path>& keys, std::size_t threads, Remove remove,
                                 std::vector<bool> on_caller)
    : remove_(std::move(remove)),
      slots_(keys.size()),
      on_caller_(std::move(on_caller)),
      waits_for_(keys.size(), 0),
      unblocks_(keys.size()),
      removed_above_(keys.size()) {
    on_caller_.resize(keys.size(), false);
    link_nested(keys);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Needs no lock, as no thread exists yet. The caller's own candidates stay out of the
        // queue, or a worker would take them.
        if (waits_for_[i] == 0 && !on_caller_[i]) ready_.push(i);
    }
    caller_limit_ = std::max<std::size_t>(threads, 1);
    if (threads <= 1 || keys.size() <= 1) return;
    // A caller that removes candidates of its own is one of the threads.
    const auto for_workers = static_cast<std::size_t>(std::ranges::count(on_caller_, false));
    // With 4 threads and 10 keys, 3 of them the caller's, 7 are left for workers and min(3, 7)
    // starts 3. With none on the caller it is min(4, 10) = 4, and with all 10 there no worker
    // starts.
    const std::size_t workers = std::min(for_workers < keys.size() ? threads - 1 : threads, for_workers);
    try {
        for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // Fewer threads than asked for; with none, the caller's thread removes.
    }
    {
        std::lock_guard lock(mutex_);
        // Workers may already be running under the initial limit of 1, hence the lock here and the
        // wake-up below.
        ahead_limit_ = std::max<std::size_t>(workers_.size(), 1);
        if (!workers_.empty()) caller_limit_ = workers_.size() + 1;
    }
    work_changed_.notify_all();
}

ParallelRemoval::~ParallelRemoval() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_changed_.notify_all();
    for (auto& worker : workers_) worker.join();
}

const ParallelRemoval::Outcome& ParallelRemoval::wait_for(std::size_t i) {
    std::unique_lock lock(mutex_);
    if ((workers_.empty() || on_caller_[i]) && !slots_[i].finished) {
        // Everything before `i` is dealt with, so nothing holds it back.
        slots_[i].counted = true;
        ++unrecorded_;
        run(i, lock);
    }
    slot_done_.wait(lock, [&] { return slots_[i].finished; });
    // The reference may be used after the lock is gone: `slots_` is not resized, and a finished
    // outcome is not written again.
    return slots_[i].outcome;
}

bool ParallelRemoval::ready(std::size_t i) {
    std::lock_guard lock(mutex_);
    if (slots_[i].finished) return true;
    return (workers_.empty() || on_caller_[i]) && unrecorded_ < caller_limit_;
}

void ParallelRemoval::recorded(std::size_t i) {
    {
        std::lock_guard lock(mutex_);
        // The flag keeps a second call for the same index from lowering the unsigned count twice.
        if (slots_[i].counted) {
            slots_[i].counted = false;
            --unrecorded_;
        }
    }
    work_changed_.notify_all();
}

void ParallelRemoval::link_nested(const std::vector<std::filesystem::path>& keys) {
    // Views into `keys`, which are normal forms: a parent is the text before the last separator.
    std::unordered_map<std::string_view, std::vector<std::size_t>> by_path;
    for (std::size_t i = 0; i < keys.size(); ++i) by_path[keys[i].native()].push_back(i);
    // Links always run from the lower index to the higher, whichever of the two is the outer
    // folder, so no cycle of waits can form.
    const auto order = [&](std::size_t a, std::size_t b) {
        const std::size_t first = std::min(a, b);
        const std::size_t second = std::max(a, b);
        unblocks_[first].push_back(second);
        ++waits_for_[second];
    };
    for (std::size_t j = 0; j < keys.size(); ++j) {
        const std::string_view key = keys[j].native();
        for (const std::size_t i : by_path[key]) {
            if (i < j) {
                order(i, j);
                removed_above_[j].push_back(i);
            }
        }
        // For /a/b/c this looks up /a/b, then /a, then /.
        for (std::string_view up = key;;) {
            const std::size_t slash = up.rfind('/');
            if (slash == std::string_view::npos) break;
            up = up.substr(0, slash == 0 ? 1 : slash);
            if (const auto found = by_path.find(up); found != by_path.end()) {
                for (const std::size_t i : found->second) {
                    order(i, j);
                    // A folder that comes later in the plan waits for `j` but cannot have taken it
                    // away, so it is not listed.
                    if (i < j) removed_above_[j].push_back(i);
                }
            }
            if (up == "/") break;
        }
    }
}

void ParallelRemoval::run(std::size_t i, std::unique_lock<std::mutex>& lock) {
    bool left_out = false;
    for (const std::size_t above : removed_above_[i]) {
        const Outcome& o = slots_[above].outcome;
        // If the one above was itself left out, the earlier candidate that took it also lies above
        // `i` and is in this same list.
        if (!o.left_out && o.done) left_out = true;
    }
    lock.unlock();
    Outcome outcome;
    if (left_out) {
        outcome.left_out = true;
    } else {
        outcome = remove_(i);
        outcome.left_out = false;
    }
    lock.lock();
    slots_[i].outcome = std::move(outcome);
    slots_[i].finished = true;
    for (const std::size_t next : unblocks_[i]) {
        // The count drops for the caller's candidates too, but they are not queued; `wait_for`
        // reaches them in plan order.
        if (--waits_for_[next] == 0 && !on_caller_[next]) ready_.push(next);
    }
    slot_done_.notify_all();
    if (!unblocks_[i].empty()) work_changed_.notify_all();
}

void ParallelRemoval::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Stopping is tested before the queue, so removals that are still queued are dropped, not
        // drained.
        work_changed_.wait(lock, [&] { return stopping_ || (!ready_.empty() && unrecorded_ < ahead_limit_); });
        if (stopping_) return;
        const std::size_t i = ready_.top();
        ready_.pop();
        slots_[i].counted = true;
        ++unrecorded_;
        run(i, lock);
    }
}

}  // namespace kuzo::clean
