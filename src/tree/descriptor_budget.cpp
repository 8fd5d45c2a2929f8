/*
 * Keeps a mutex-guarded count of free descriptor units, with one condition variable for both those
 * waiting to take a unit and those waiting for any return.
 */
#include "tree/descriptor_budget.hpp"

#include <chrono>

namespace kuzo::tree {

bool DescriptorBudget::try_take() {
    std::lock_guard lock(mutex_);
    if (free_ == 0) return false;
    --free_;
    return true;
}

void DescriptorBudget::take() {
    std::unique_lock lock(mutex_);
    returned_.wait(lock, [&] { return free_ > 0; });
    --free_;
}

void DescriptorBudget::give() {
    {
        std::lock_guard lock(mutex_);
        ++free_;
        ++returns_;
    }
    // Waiters sleep on different conditions, so waking just one could pick a thread that cannot go
    // on.
    returned_.notify_all();
}

bool DescriptorBudget::wait_for_return(std::size_t held_by_caller, int milliseconds) {
    std::unique_lock lock(mutex_);
    if (total_ - free_ <= held_by_caller) return false;
    const auto seen = returns_;
    // Watches the running count of returns, not free_: a returned unit may be taken again before
    // this thread wakes.
    returned_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return returns_ != seen; });
    return true;
}

Lease take_unit(DescriptorBudget* budget) {
    if (budget == nullptr) return {};
    budget->take();
    return Lease(budget);
}

}  // namespace kuzo::tree
