/*
 * Decides, at the moment of a deletion, whether an item touches a path the user keeps. Each check
 * compares fresh status reads of the list file and the kept paths with the stored ones, and reads
 * the list or resolves a path again only when they differ. The paths fixed at construction are
 * added again on each reload. One mutex guards this state during checks, while the loading
 * functions work on an object no other thread has yet.
 */
#include "safety/keep_rules.hpp"

#include <cerrno>
#include <cstdint>
#include <utility>

#include "common/os.hpp"
#include "common/data_folder.hpp"
#include "safety/keep_list.hpp"

namespace kuzo::safety {
namespace fs = std::filesystem;

namespace {

std::int64_t nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(t.tv_nsec);
}

Error unreadable(const fs::path& path, Error cause) {
    return std::move(cause).context("Cannot tell where kept path " + path.native() + " leads");
}

}  // namespace

// A missing path is a normal answer: the look stays at its defaults. A dangling or looping link
// sets link but not leads, so a target that appears later makes the look differ and the path is
// resolved again.
Result<KeepRules::Look> KeepRules::look_at(const fs::path& path) {
    Look look;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (names_nothing(errno)) return look;
        return fail_os(errno, "lstat");
    }
    look.exists = true;
    look.own = identity_of(st);
    look.link = S_ISLNK(st.st_mode);
    if (!look.link) return look;
    if (::stat(path.c_str(), &st) != 0) {
        if (names_nothing(errno) || errno == ELOOP) return look;
        return fail_os(errno, "stat");
    }
    look.leads = true;
    look.target = identity_of(st);
    return look;
}

// Follows links, so a list reached through one is stamped by its target. The change time catches a
// rewrite whose modification time was set back.
Result<KeepRules::Stamp> KeepRules::stamp_of(const fs::path& file) {
    Stamp stamp;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        if (names_nothing(errno)) return stamp;
        return fail(Error::os(errno, "stat").context("Read " + file.native()));
    }
    stamp.exists = true;
    stamp.id = identity_of(st);
    stamp.size = st.st_size;
    stamp.mtime_ns = nanoseconds(os::modification_time(st));
    stamp.ctime_ns = nanoseconds(os::change_time(st));
    return stamp;
}

Result<void> KeepRules::refresh(Watched& w) {
    auto look = look_at(w.path);
    if (!look) return fail(unreadable(w.path, std::move(look).error()));
    if (w.look && *w.look == *look) return {};
    // Looked at before resolving: a change in between shows at the next look.
    w.look.reset();
    // The old look is gone by now, so if this fails the next call resolves again instead of
    // trusting the old place.
    auto place = find_kept_place(w.path);
    if (!place) return fail(unreadable(w.path, std::move(place).error()));
    w.place = *std::move(place);
    w.look = *look;
    return {};
}

void KeepRules::watch(std::vector<fs::path> listed) {
    std::vector<Watched> next;
    listed.insert(listed.end(), extra_.begin(), extra_.end());
    next.reserve(listed.size());
    for (fs::path& path : listed) {
        Watched w{std::move(path), std::nullopt, std::nullopt};
        for (Watched& old : watched_) {
            if (old.path == w.path) {
                // Copied, not moved, because the same path may stand both in the list and in
                // extra_. A path with no earlier entry stays unresolved until refresh.
                w.look = old.look;
                w.place = old.place;
                break;
            }
        }
        next.push_back(std::move(w));
    }
    watched_ = std::move(next);
}

Result<void> KeepRules::reload_list() {
    if (!file_) return {};
    KUZO_TRY(stamp, stamp_of(*file_));
    if (*stamp == stamp_) return {};
    // Stamped before reading: a list replaced meanwhile is read again at the next check.
    KUZO_TRY(list, load_keep_list());
    watch(std::move(list->paths));
    // Set only after the list was read, so a failed read is tried again at the next check.
    stamp_ = *stamp;
    return {};
}

Result<std::shared_ptr<KeepRules>> KeepRules::load(std::vector<fs::path> extra) {
    KUZO_TRY(data, data_dir());
    std::shared_ptr<KeepRules> rules(new KeepRules());
    rules->file_ = *data / keep_list_file_name;
    rules->extra_ = std::move(extra);
    KUZO_TRY(stamp, stamp_of(*rules->file_));
    KUZO_TRY(list, load_keep_list());
    rules->stamp_ = *stamp;
    rules->watch(std::move(list->paths));
    // Resolving now makes an unreadable kept path fail the load, before places() is used.
    for (Watched& w : rules->watched_) {
        KUZO_TRY(done, refresh(w));
    }
    return rules;
}

Result<std::shared_ptr<KeepRules>> KeepRules::of(std::vector<fs::path> paths) {
    std::shared_ptr<KeepRules> rules(new KeepRules());
    rules->extra_ = std::move(paths);
    rules->watch({});
    for (Watched& w : rules->watched_) {
        KUZO_TRY(done, refresh(w));
    }
    return rules;
}

std::vector<ResolvedPlace> KeepRules::places() const {
    std::lock_guard lock(mutex_);
    std::vector<ResolvedPlace> out;
    for (const Watched& w : watched_) {
        if (w.place) out.push_back(*w.place);
    }
    return out;
}

// With "/a/b" kept, the items "/a/b/c", "/a/b" and "/a" are all refused. The lock is held
// throughout, as refreshing rewrites entries that other threads read.
Result<void> KeepRules::check(std::string_view real, const Identity& id) {
    std::lock_guard lock(mutex_);
    KUZO_TRY(listed, reload_list());
    for (Watched& w : watched_) {
        KUZO_TRY(looked, refresh(w));
        // Nothing exists at this path now, so there is nothing for an item to be, hold or lie in.
        if (!w.place) continue;
        // The lineage also catches an item that holds the kept place under a name it has been
        // given since, which the texts would miss.
        if (resolved_within(real, w.place->real) || resolved_within(w.place->real, real) ||
            w.place->lineage.contains(id)) {
            return fail("kept by the user", ErrorKind::kept);
        }
    }
    return {};
}

}  // namespace kuzo::safety
