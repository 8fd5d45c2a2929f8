/*
 * Measures and deletes files and folder trees, working from open folder descriptors where it can
 * so that a path is not resolved again at each step. A removal by path opens the parent and goes
 * on to remove_at, which looks at the entry itself, unlinks a regular file or passes a folder to
 * remove_tree_at. There a Remover empties the folder during the walk before the folder's own name
 * is removed. Measuring starts in start_tree, and a Sizer adds up what the walk finds. The device
 * and inode seen at lookup are compared again after opening, so a folder swapped in between is
 * refused.
 */
#include "engine/fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "common/home.hpp"
#include "common/saturating.hpp"
#include "engine/file_system_id.hpp"
#include "engine/progress.hpp"
#include "engine/sizer.hpp"
#include "common/unique_fd.hpp"
#include "engine/walk.hpp"

namespace kuzo::engine {
namespace {

namespace fs = std::filesystem;
using walk::Kind;
using walk::Step;

// A negative length counts as 0; cast directly, it would become an enormous unsigned number.
std::uint64_t length_of(const struct stat& st) { return st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0; }

bool is_dot_or_dotdot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Removes a tree from the bottom up: entry unlinks what is not a folder, and leave removes a
// folder once its contents are gone. A link met inside the tree is unlinked itself, whereas
// remove_at refuses one given as the item to remove. The first failure other than a vanished entry
// is kept in error and stops the walk.
class Remover final : public walk::Visitor {
public:
    std::optional<Error> error;

    Step entry(int dirfd, const walk::Entry& e) override {
        if (e.kind == Kind::directory) return Step::descend;
        if (::unlinkat(dirfd, e.name, 0) == 0) {
            // Counts one more file for the progress line but adds no bytes, since the length was
            // not looked up.
            tally_.file(0);
            return Step::next;
        }
        if (errno == ENOENT) return Step::next;
        // Copied because the fstatat below may overwrite errno; a real permission failure must
        // still be reported as the original EPERM.
        const int err = errno;
        // The walk did not report a folder, but the system says it is one, so its contents have to
        // go first.
        if (err == EISDIR) return Step::descend;
        // Some systems answer EPERM when asked to unlink a folder.
        if (err == EPERM) {
            struct stat st {};
            if (::fstatat(dirfd, e.name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) return Step::descend;
        }
        return stop(err);
    }

    Step open_failed(int dirfd, const char* name, int err) override {
        if (err == ENOENT) return Step::next;
        if (err == ELOOP || err == ENOTDIR) {
            // No longer a folder: remove the entry itself, never what a link names.
            if (::unlinkat(dirfd, name, 0) == 0 || errno == ENOENT) return Step::next;
            return stop(errno);
        }
        return stop(err);
    }

    Step list_failed(int, int err) override { return stop(err); }

    Step leave(int dirfd, const char* name) override {
        // If something was added to the folder after it was listed, this fails as not empty and
        // the removal stops with that error.
        if (::unlinkat(dirfd, name, AT_REMOVEDIR) == 0 || errno == ENOENT) return Step::next;
        return stop(errno);
    }

private:
    Step stop(int err) {
        error = Error::os(err);
        return Step::stop;
    }

    progress::Tally tally_;
};

// The item is gone, or another one now stands in its place.
std::unexpected<Error> replaced() { return fail_os(ENOENT); }

// Both numbers are needed, since an inode number is unique only within its own file system.
Identity identity_of(const struct stat& st) { return Identity{st.st_dev, st.st_ino}; }

// Opens folder `name` of `dirfd` as the very object `seen` described.
Result<UniqueFd> open_seen_folder(int dirfd, const char* name, const struct stat& seen) {
    UniqueFd fd(::openat(dirfd, name, walk::open_dir_flags()));
    if (!fd) {
        if (errno == ELOOP) return fail("symlink refused");
        return fail_os(errno);
    }
    struct stat st {};
    // Asks the open descriptor, not the name, which may have come to mean another folder since the
    // lookup. From here on the descriptor stays with the object that was checked.
    if (::fstat(fd.get(), &st) != 0) return fail_os(errno);
    if (identity_of(st) != identity_of(seen)) return replaced();
    return fd;
}

// A folder that is a mount point belongs to another file system: left alone.
Result<void> same_file_system(int dirfd, const char* name) {
    const auto parent = file_system_of(dirfd, "");
    if (!parent) return fail_os(errno);
    const auto item = file_system_of(dirfd, name);
    if (!item) return fail_os(errno);
    if (*parent != *item) return fail_os(EXDEV);
    return {};
}

Result<void> remove_tree_at(int dirfd, const char* name, const struct stat& seen, DescriptorBudget* budget) {
    if (auto same = same_file_system(dirfd, name); !same) return same;
    Lease lease;
    if (budget != nullptr) {
        // Waits for a unit before opening, so the descriptor is paid for before it exists. If the
        // open fails, the Lease gives the unit back on return.
        budget->take();
        lease = Lease(budget);
    }
    auto root = open_seen_folder(dirfd, name, seen);
    if (!root) return fail(std::move(root).error());
    // The unit now goes along with the open folder into the walk, which receives the same budget.
    // Keeping it in the Lease as well would give it back here a second time.
    lease.release();
    Remover remover;
    walk::walk_below(*std::move(root), remover, walk::default_open_levels, budget);
    if (remover.error) return fail(std::move(*remover.error));
    // The walk only emptied the folder, so its name is removed here through the parent. Finding it
    // already gone counts as success.
    if (::unlinkat(dirfd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) return fail_os(errno);
    return {};
}

Result<void> empty_open_folder(int fd) {
    // fdopendir takes over the descriptor it is given, and closing the listing closes it. The copy
    // keeps fd open for remove_at and for its owner. Both share one read position, so fd must not
    // have been listed before, or entries would be missed.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return fail_os(errno);
    DirHandle dir(::fdopendir(copy));
    if (!dir) {
        // Saved first, because close may change errno.
        const int err = errno;
        ::close(copy);
        return fail_os(err);
    }
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart, so
        // it is cleared before each call.
        errno = 0;
        const dirent* e = ::readdir(dir.get());
        if (e == nullptr) {
            if (errno != 0) return fail_os(errno);
            return {};
        }
        if (is_dot_or_dotdot(e->d_name)) continue;
        // Stops at the first entry that cannot be removed, a symbolic link included; entries
        // removed before it stay removed.
        if (auto removed = remove_at(fd, e->d_name); !removed) return removed;
    }
}

// Guards the calls that take a folder descriptor and a name: "..", or a name with a slash such as
// "a/b", could reach outside the direct entries of that folder.
bool is_single_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// A trailing slash would make lstat and open follow a link at the end.
fs::path without_trailing_slashes(const fs::path& path) {
    // "/a/b//" becomes "/a/b", while "/" keeps its only slash.
    std::string text = path.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

// A folder accepted by the hand-off is measured elsewhere, so this walk passes over it; descending
// too would count it twice. Without a hand-off, or when it declines, this walk goes in itself.
walk::Step Sizer::folder(int dirfd, const char* name) {
    return hand_off_ != nullptr && hand_off_->take(dirfd, name) ? Step::next : Step::descend;
}

Step Sizer::entry(int dirfd, const walk::Entry& e) {
    switch (e.kind) {
        case Kind::directory: return folder(dirfd, e.name);
        case Kind::symlink:
        case Kind::other: return Step::next;
        case Kind::regular:
            if (e.size) {
                total = sat_add(total, *e.size);
                tally_.file(*e.size);
                return Step::next;
            }
            break;
        case Kind::unknown: break;
    }
    // Reached for a regular file whose length the walk did not supply, or an entry of unknown
    // kind. One that cannot be examined adds nothing.
    struct stat st {};
    if (::fstatat(dirfd, e.name, &st, AT_SYMLINK_NOFOLLOW) != 0) return Step::next;
    if (S_ISREG(st.st_mode)) {
        total = sat_add(total, length_of(st));
        tally_.file(length_of(st));
    }
    return S_ISDIR(st.st_mode) ? folder(dirfd, e.name) : Step::next;
}

Result<fs::path> home() {
    if (auto found = find_home()) return *std::move(found);
    return fail("Cannot determine HOME");
}

// Settles what needs no walk: a regular file comes back as its length with no folder, and a folder
// as 0 bytes with an open descriptor. Anything else, or a folder that cannot be opened, yields
// neither, so callers test the folder member to know whether to walk.
TreeStart start_tree(const fs::path& given, DescriptorBudget* budget) {
    const fs::path path = without_trailing_slashes(given);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    if (S_ISREG(st.st_mode)) {
        progress::Tally().file(length_of(st));
        return {length_of(st), {}};
    }
    if (!S_ISDIR(st.st_mode)) return {};
    // A mount point holds another file system's data, never this one's caches. The folder
    // holding it may be a link to another volume: compare with where that link leads.
    const auto parent = file_system_reached(path.has_parent_path() ? path.parent_path().c_str() : ".");
    // When the parent's file system is unknown the check is skipped; when only the item's is
    // unknown, the two differ and the item counts as empty.
    if (parent && parent != file_system_of(AT_FDCWD, path.c_str())) return {};
    Lease lease;
    if (budget != nullptr) {
        budget->take();
        lease = Lease(budget);
    }
    UniqueFd root(::open(path.c_str(), walk::open_dir_flags()));
    if (!root) return {};
    // The unit leaves with the returned descriptor, and whoever walks that folder must account for
    // it.
    lease.release();
    return {0, std::move(root)};
}

std::uint64_t tree_size(const fs::path& path) {
    TreeStart start = start_tree(path);
    if (!start.folder) return start.bytes;
    Sizer sizer;
    walk::walk_below(std::move(start.folder), sizer);
    return sizer.total;
}

// Splits the path into an open parent and a last name: "/a/b/" gives "/a" and "b", and a bare "b"
// is looked up in the current folder. "/" has no last name and fails with EINVAL.
Result<void> remove(const fs::path& given) {
    const fs::path path = without_trailing_slashes(given);
    // "." or ".." at the end names a folder through whatever precedes it.
    if (!is_single_name(path.filename().native())) return fail_os(EINVAL);
    const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
    UniqueFd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return fail_os(errno);
    return remove_at(dir.get(), path.filename().native());
}

// With expected given, the entry must still be the object the caller saw earlier, otherwise it
// fails with ENOENT. An entry missing at this first lookup is a failure too, unlike one that
// vanishes during the walk. The budget matters only for folders.
Result<void> remove_at(int dirfd, const std::string& name, std::optional<Identity> expected,
                       DescriptorBudget* budget) {
    if (!is_single_name(name)) return fail_os(EINVAL);
    struct stat st {};
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail_os(errno);
    if (S_ISLNK(st.st_mode)) return fail("symlink refused");
    if (expected && identity_of(st) != *expected) return replaced();
    if (S_ISREG(st.st_mode)) {
        if (::unlinkat(dirfd, name.c_str(), 0) != 0) return fail_os(errno);
        return {};
    }
    if (S_ISDIR(st.st_mode)) return remove_tree_at(dirfd, name.c_str(), st, budget);
    return {};
}

Result<void> empty_directory(const fs::path& path) {
    UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return fail_os(errno);
    return empty_open_folder(dir.get());
}

// Makes the same name, link and identity checks as remove_at, then also requires a folder that is
// not a mount point. The folder is opened once and emptied through that descriptor.
Result<void> empty_directory_at(int dirfd, const std::string& name, std::optional<Identity> expected) {
    if (!is_single_name(name)) return fail_os(EINVAL);
    struct stat st {};
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail_os(errno);
    if (S_ISLNK(st.st_mode)) return fail("symlink refused");
    if (expected && identity_of(st) != *expected) return replaced();
    if (!S_ISDIR(st.st_mode)) return fail_os(ENOTDIR);
    if (auto same = same_file_system(dirfd, name.c_str()); !same) return same;
    auto dir = open_seen_folder(dirfd, name.c_str(), st);
    if (!dir) return fail(std::move(dir).error());
    return empty_open_folder(dir->get());
}

// 1000 blocks of 4096 bytes give 4,096,000; a product too large for the type stays at its maximum
// instead of wrapping to a small figure.
DiskSpace disk_space_from(const os::FsStats& stats) {
    return DiskSpace{sat_mul(stats.block_size, stats.blocks), sat_mul(stats.block_size, stats.blocks_available)};
}

Result<DiskSpace> disk() {
    auto stats = os::fs_stats("/");
    if (!stats) return fail(std::move(stats).error());
    return disk_space_from(*stats);
}

bool is_directory(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace kuzo::engine
