/*
 * Forwards progress calls to the installed hooks through one atomic pointer; while it is null they
 * do nothing.
 */
#include "tree/progress_hook.hpp"

#include <atomic>

namespace kuzo::tree::progress {
namespace {

std::atomic<const Hooks*> installed{nullptr};

}  // namespace

// Release pairs with the acquire loads below, so a thread that sees the pointer also sees the
// filled-in hooks behind it.
void install(const Hooks* hooks) { installed.store(hooks, std::memory_order_release); }

bool active() {
    const Hooks* hooks = installed.load(std::memory_order_acquire);
    return hooks != nullptr && hooks->active();
}

void add(std::uint64_t files, std::uint64_t bytes) {
    if (const Hooks* hooks = installed.load(std::memory_order_acquire)) hooks->add(files, bytes);
}

void set_location(const std::filesystem::path& path) {
    if (const Hooks* hooks = installed.load(std::memory_order_acquire)) hooks->set_location(path);
}

void Tally::flush() {
    // Spares the destructor an empty report, as when the 512th file has just flushed the sums.
    if (files_ == 0 && bytes_ == 0) return;
    add(files_, bytes_);
    files_ = 0;
    bytes_ = 0;
}

}  // namespace kuzo::tree::progress
