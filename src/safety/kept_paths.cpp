/*
 * Remembers resolved paths and reuses them while a cheap status read still finds the same device,
 * inode and file type. A lookup copies the entry out under the mutex, the system calls run
 * unlocked, and a fresh result is stored under the lock again.
 */
#include "safety/kept_paths.hpp"

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace kuzo::engine {
Result<std::string> resolve_now(const std::string& p) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(p.c_str(), nullptr), &std::free);
    if (!resolved) return fail_os(errno, "realpath");
    return std::string(resolved.get());
}

std::optional<KeptPaths::Kept> KeptPaths::resolve(const std::string& p, int& errnum) {
    // Read before resolving, so that an object replaced in between no longer matches at the next
    // check.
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
    Kept kept{*std::move(real), Seen{own.st_dev, own.st_ino, own.st_mode & S_IFMT}, std::nullopt};
    // Equal text means no link was followed, and lstat alone is enough later. On macOS "/tmp/x"
    // resolves to "/private/tmp/x", so the object behind it is recorded too.
    if (kept.real != p) {
        struct stat followed {};
        if (::stat(p.c_str(), &followed) != 0) {
            errnum = errno;
            return std::nullopt;
        }
        kept.followed = Seen{followed.st_dev, followed.st_ino, followed.st_mode & S_IFMT};
    }
    return kept;
}

std::optional<KeptPaths::Kept> KeptPaths::find(const std::string& key) {
    std::lock_guard lock(mutex_);
    const auto found = kept_.find(key);
    if (found == kept_.end()) return std::nullopt;
    return found->second;
}

void KeptPaths::keep(const std::string& key, Kept kept) {
    std::lock_guard lock(mutex_);
    kept_.insert_or_assign(key, std::move(kept));
}

void KeptPaths::forget(const std::string& p) {
    std::lock_guard lock(mutex_);
    kept_.erase(p);
}

std::optional<std::string> KeptPaths::checked(const std::string& p, int& errnum) {
    if (auto kept = find(p)) {
        struct stat now {};
        bool same = ::lstat(p.c_str(), &now) == 0 && Seen{now.st_dev, now.st_ino, now.st_mode & S_IFMT} == kept->own;
        if (same && kept->followed) {
            same =
                ::stat(p.c_str(), &now) == 0 && Seen{now.st_dev, now.st_ino, now.st_mode & S_IFMT} == *kept->followed;
        }
        if (same) return kept->real;
    }
    auto fresh = resolve(p, errnum);
    if (!fresh) {
        // The stale entry must go, or unchecked would still return it.
        forget(p);
        return std::nullopt;
    }
    std::string real = fresh->real;
    keep(p, *std::move(fresh));
    return real;
}

std::optional<std::string> KeptPaths::unchecked(const std::string& p, int& errnum) {
    // Moves from the copy that find made, so the stored entry stays whole.
    if (auto kept = find(p)) return std::move(kept->real);
    return checked(p, errnum);
}

}  // namespace kuzo::engine
