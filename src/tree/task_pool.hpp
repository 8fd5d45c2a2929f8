#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "tree/descriptor_budget.hpp"
#include "tree/walk_plan.hpp"

namespace kuzo::tree {

// Runs the tasks of parallel walks (measuring, analysing) on the planned threads; a running walk
// hands a sub-folder over while a thread is idle. Who owns what: each task and its walk belong to
// the thread running it; a folder handed over carries its open descriptor and that descriptor's
// unit of the shared budget; what the walks find is shared through atomics or under a mutex of its
// own, and read only once every thread has been joined. Why nothing deadlocks: the rules of
// descriptor_budget.hpp hold, as a handed-over folder already holds its unit and at most
// `handed_over` wait.
template <class Task>
class TaskPool {
public:
    explicit TaskPool(const WalkPlan& plan) : plan_(plan), budget_(plan.descriptors, plan.open_levels) {}

    DescriptorBudget& budget() { return budget_; }
    bool wanted() const { return idle_.load(std::memory_order_relaxed) > 0; }

    bool offer(Task task) {
        {
            std::lock_guard lock(mutex_);
            if (queue_.size() >= plan_.handed_over || idle_.load() == 0) return false;
            queue_.push_back(std::move(task));
        }
        changed_.notify_one();
        return true;
    }

    // Runs `first` and every task offered meanwhile.
    template <class Run>
    void run(Task first, Run run_task) {
        queue_.push_back(std::move(first));
        run_from([](Task&) { return false; }, run_task);
    }

    // Runs the tasks `next` gives (it sets its argument and returns true, under the pool's lock)
    // and those offered, which go first: a folder already open holds descriptors.
    template <class Next, class Run>
    void run_from(Next next, Run run_task) {
        std::vector<std::thread> helpers;
        try {
            for (std::size_t i = 1; i < plan_.threads; ++i) helpers.emplace_back([&] { work(next, run_task); });
        } catch (const std::system_error&) {
            // Fewer threads still walk everything.
        }
        work(next, run_task);
        for (auto& helper : helpers) helper.join();
    }

private:
    template <class Next, class Run>
    void work(Next& next, Run& run_task) {
        std::unique_lock lock(mutex_);
        for (;;) {
            Task task;
            bool found = !queue_.empty();
            if (found) {
                task = std::move(queue_.front());
                queue_.pop_front();
            } else {
                found = next(task);
            }
            if (found) {
                ++busy_;
                lock.unlock();
                run_task(std::move(task));
                lock.lock();
                --busy_;
                continue;
            }
            if (busy_ == 0) {
                changed_.notify_all();
                return;
            }
            idle_.fetch_add(1);
            changed_.wait(lock);
            idle_.fetch_sub(1);
        }
    }

    WalkPlan plan_;
    DescriptorBudget budget_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Task> queue_;
    std::size_t busy_ = 0;
    std::atomic<std::size_t> idle_{0};
};

}  // namespace kuzo::tree
