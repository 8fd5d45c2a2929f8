#include "tree/walk_plan.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "tree/walk.hpp"

namespace kuzo::tree {

namespace {

constexpr std::size_t plenty = std::size_t{1} << 20;

// Descriptors this process may still open.
std::size_t free_descriptors() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    // Far more than the walks ever ask for: not worth counting what is open.
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 4096) return plenty;
    std::size_t used = 0;
    for (rlim_t fd = 0; fd < limit.rlim_cur; ++fd) {
        if (::fcntl(static_cast<int>(fd), F_GETFD) >= 0) ++used;
    }
    return static_cast<std::size_t>(limit.rlim_cur) - used;
}

}  // namespace

WalkPlan plan_walks(std::size_t wanted) {
    std::size_t threads = wanted;
    if (threads <= 1) return {};
    const std::size_t free = free_descriptors();
    // The history database, a listing of the main thread and, per thread, the
    // folder a safety check holds plus one it opens on the way.
    const std::size_t reserve = 8 + 2 * threads;
    const std::size_t usable = free > reserve ? free - reserve : 0;
    for (; threads > 1; --threads) {
        const std::size_t queue = threads;
        const std::size_t budget = std::min(threads * (walk::default_open_levels + 2) + queue, usable);
        // Every walk can go on with its start, its deepest level and one more,
        // even while the others hold theirs and the queue is full.
        if (budget < 2 * threads + queue + 1) continue;
        const std::size_t each = (budget - queue) / threads;
        const std::size_t levels = std::clamp<std::size_t>(each > 2 ? each - 2 : 1, 1, walk::default_open_levels);
        return WalkPlan{threads, budget, levels, queue};
    }
    return {};
}

namespace {

// KUZO_THREADS=N (1 to 999, at most 64 used); 0 when unset or not a number.
std::size_t threads_asked() {
    if (const char* text = std::getenv("KUZO_THREADS"); text != nullptr && *text != '\0') {
        const std::string_view digits(text);
        if (digits.size() <= 3 && digits.find_first_not_of("0123456789") == std::string_view::npos) {
            const auto n = static_cast<std::size_t>(std::atoi(text));
            if (n >= 1) return std::min<std::size_t>(n, 64);
        }
    }
    return 0;
}

long online_cores() { return ::sysconf(_SC_NPROCESSORS_ONLN); }

}  // namespace

std::size_t wanted_threads() {
    if (const std::size_t asked = threads_asked()) return asked;
    // On a cold cache a walker mostly waits for the disk, so more walkers than
    // cores keep more reads in flight: on 2 cores 8 took about half the time
    // of 2, 16 and 32 were no faster, and none cost anything on a warm cache.
    // Capped to keep threads, descriptors and listing buffers few.
    return static_cast<std::size_t>(std::clamp<long>(online_cores(), 8, 16));
}

std::size_t removal_threads() {
    if (const std::size_t asked = threads_asked()) return asked;
    // Deleting waits on the file system; more threads than cores gained nothing.
    return static_cast<std::size_t>(std::clamp<long>(online_cores(), 1, 8));
}

}  // namespace kuzo::tree
