/*
 * Resolves paths with realpath and keeps the results in a map keyed by the path text as given.
 * checked confirms a cached entry with new status reads and otherwise resolves and stores again;
 * unchecked returns a cached entry as it is and turns to checked only on a miss. The mutex covers
 * single map operations, not file system calls, so two threads may resolve one path at once and
 * the later store wins.
 */
#include "safety/real_path_cache.hpp"

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace kuzo::safety {
Result<std::string> resolve_now(const std::string& p) {
    // Given a null buffer, realpath allocates the result with malloc, so free must release it.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(p.c_str(), nullptr), &std::free);
    if (!resolved) return fail_os(errno, "realpath");
    return std::string(resolved.get());
}

std::optional<RealPathCache::Entry> RealPathCache::resolve(const std::string& p, int& errnum) {
    struct stat own {};
    if (::lstat(p.c_str(), &own) != 0) {
        errnum = errno;
        return std::nullopt;
    }
    auto real = resolve_now(p);
    if (!real) {
        errnum = real.error().os_error();
        return std::nullopt;
    }
    Entry entry{*std::move(real), seen_in(own), std::nullopt};
    // With a link as the last component, own describes only the link, so the object it leads to is
    // recorded too.
    if (entry.real != p) {
        struct stat followed {};
        if (::stat(p.c_str(), &followed) != 0) {
            errnum = errno;
            return std::nullopt;
        }
        entry.followed = seen_in(followed);
    }
    return entry;
}

// Returns a copy, which stays valid after the lock is released even if another thread replaces the
// entry.
std::optional<RealPathCache::Entry> RealPathCache::find(const std::string& key) {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(key);
    if (found == entries_.end()) return std::nullopt;
    return found->second;
}

void RealPathCache::store(const std::string& key, Entry entry) {
    std::lock_guard lock(mutex_);
    entries_.insert_or_assign(key, std::move(entry));
}

void RealPathCache::forget(const std::string& p) {
    std::lock_guard lock(mutex_);
    entries_.erase(p);
}

std::optional<std::string> RealPathCache::checked(const std::string& p, int& errnum) {
    if (auto cached = find(p)) {
        struct stat now {};
        bool same = ::lstat(p.c_str(), &now) == 0 && seen_in(now) == cached->own;
        if (same && cached->followed) {
            same = ::stat(p.c_str(), &now) == 0 && seen_in(now) == *cached->followed;
        }
        if (same) return cached->real;
    }
    auto fresh = resolve(p, errnum);
    if (!fresh) {
        // A stale entry left here would still be returned by unchecked.
        forget(p);
        return std::nullopt;
    }
    std::string real = fresh->real;
    store(p, *std::move(fresh));
    return real;
}

std::optional<std::string> RealPathCache::unchecked(const std::string& p, int& errnum) {
    if (auto cached = find(p)) return std::move(cached->real);
    return checked(p, errnum);
}

}  // namespace kuzo::safety
