#pragma once

// One allowance of open folder descriptors shared by every walk that runs at
// the same time, so that more threads never mean more descriptors than the
// process may hold.
//
// Why the walks cannot deadlock on it. A unit is taken, waiting, in two places
// only: for a walk's starting folder, by a thread that holds no unit yet, and
// by a walk that has already closed every level it can, so it holds just its
// start and its deepest level. Handing a folder to an idle thread only tries
// (`try_take`), and at most `WalkPlan::handed_over` such folders wait. The plan
// makes the budget at least two per thread plus that queue plus one, so while
// every thread waits at least one unit is free and some wait ends. The timed
// wait for a return after the system itself ran out gives up on its own.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>

#include "common/unique_fd.hpp"

namespace kuzo::tree {

class DescriptorBudget {
public:
    // `open_levels` caps the window of open levels of each walk that shares it.
    DescriptorBudget(std::size_t total, std::size_t open_levels)
        : free_(total), total_(total), open_levels_(open_levels) {}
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

private:
    DescriptorBudget* budget_ = nullptr;
};

// A unit of `budget`, waiting for one to be free; empty without a budget.
Lease take_unit(DescriptorBudget* budget);

// An open descriptor and the unit of the budget it counts against, as one object: the
// descriptor is closed before its unit is given back, so that the budget never counts an open
// descriptor as free. Made from a plain descriptor it counts against nothing.
class BudgetedFd {
public:
    BudgetedFd() noexcept = default;
    BudgetedFd(UniqueFd fd) noexcept : fd_(std::move(fd)) {}
    BudgetedFd(Lease unit, UniqueFd fd) noexcept : unit_(std::move(unit)), fd_(std::move(fd)) {}
    BudgetedFd(BudgetedFd&&) noexcept = default;
    BudgetedFd& operator=(BudgetedFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::move(other.fd_);
            unit_ = std::move(other.unit_);
        }
        return *this;
    }
    BudgetedFd(const BudgetedFd&) = delete;
    BudgetedFd& operator=(const BudgetedFd&) = delete;
    ~BudgetedFd() { reset(); }

    int get() const noexcept { return fd_.get(); }
    explicit operator bool() const noexcept { return static_cast<bool>(fd_); }
    bool counted() const noexcept { return static_cast<bool>(unit_); }

    // Closes the descriptor, then gives its unit back.
    void reset() noexcept {
        fd_.reset();
        unit_.reset();
    }

private:
    Lease unit_;
    UniqueFd fd_;
};

}  // namespace kuzo::tree
