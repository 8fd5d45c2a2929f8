#pragma once

// One allowance of open folder descriptors shared by every walk that runs at
// the same time, so that more threads never mean more descriptors than the
// process may hold.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>

namespace kuzo::engine {

class DescriptorBudget {
public:
    // `open_levels` caps the window of open levels of each walk that shares it.
    DescriptorBudget(std::size_t total, std::size_t open_levels) : free_(total), total_(total), open_levels_(open_levels) {}
    DescriptorBudget(const DescriptorBudget&) = delete;
    DescriptorBudget& operator=(const DescriptorBudget&) = delete;

    std::size_t total() const { return total_; }
    std::size_t open_levels() const { return open_levels_; }

    bool try_take();
    // Waits until another holder gives one back.
    void take();
    void give();
    // Waits until some descriptor is given back or `milliseconds` pass; false
    // when nobody else holds any (waiting could not help).
    bool wait_for_return(std::size_t held_by_caller, int milliseconds);

private:
    std::mutex mutex_;
    std::condition_variable returned_;
    std::size_t free_;
    std::size_t total_;
    std::size_t open_levels_;
    unsigned long long returns_ = 0;
};

// One unit of a budget, given back when dropped. Without a budget it is empty.
class Lease {
public:
    Lease() noexcept = default;
    // Adopts a unit already taken from `budget`.
    explicit Lease(DescriptorBudget* budget) noexcept : budget_(budget) {}
    ~Lease() { reset(); }
    Lease(Lease&& other) noexcept : budget_(std::exchange(other.budget_, nullptr)) {}
    Lease& operator=(Lease&& other) noexcept {
        if (this != &other) {
            reset();
            budget_ = std::exchange(other.budget_, nullptr);
        }
        return *this;
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    void reset() noexcept {
        if (budget_ != nullptr) std::exchange(budget_, nullptr)->give();
    }
    explicit operator bool() const noexcept { return budget_ != nullptr; }
    // The unit now belongs to whoever the caller handed it to.
    void release() noexcept { budget_ = nullptr; }

private:
    DescriptorBudget* budget_ = nullptr;
};

// How many threads may walk at once and how many descriptors they share,
// given the process's descriptor limit and what is already open.
struct WalkPlan {
    std::size_t threads = 1;        // 1: the plain one-thread walk, no budget
    std::size_t descriptors = 0;    // the shared budget
    std::size_t open_levels = 0;    // window of each walk
    std::size_t handed_over = 0;    // sub-folders that may wait, open, for a free thread
};

// `wanted` threads (at least 1). Descriptors are kept back for what runs
// beside the walks (the history database, safety checks, listings).
WalkPlan plan_walks(std::size_t wanted);

// Walkers for measuring: the online cores, at least 8 and at most 16.
// KUZO_THREADS=N overrides it, as it does removal_threads.
std::size_t wanted_threads();

// Threads for removing: the online cores, at most 8.
std::size_t removal_threads();

}  // namespace kuzo::engine
