#include "tree/removal.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "common/path_text.hpp"
#include "common/saturating.hpp"
#include "tree/file_system_id.hpp"
#include "tree/linked_files.hpp"
#include "tree/listing.hpp"
#include "tree/progress_hook.hpp"
#include "tree/sizer.hpp"
#include "common/unique_fd.hpp"
#include "tree/walk.hpp"

namespace kuzo::tree {
namespace {

namespace fs = std::filesystem;

// The calls behind an object's identity and a folder's listing, as a failure names them.
#if defined(__linux__)
constexpr const char* identity_call = "statx";
constexpr const char* list_call = "getdents64";
#else
constexpr const char* identity_call = "fstatat";
constexpr const char* list_call = "readdir";
#endif
using walk::Decision;
using walk::Kind;

using walk::is_dot_or_dotdot;
using walk::length_of;

constexpr const char* moved_message = "moved during removal";

bool stop_asked(const RemovalWalk& how) { return how.stop != nullptr && how.stop->load(std::memory_order_relaxed); }

void count_file(const RemovalWalk& how) {
    if (how.removed != nullptr) how.removed->files = sat_add(how.removed->files, 1);
}

void count_folder(const RemovalWalk& how) {
    if (how.removed != nullptr) how.removed->folders = sat_add(how.removed->folders, 1);
}

std::unexpected<Error> stopped() { return fail(stopped_text, ErrorKind::stopped); }

class Remover final : public walk::Visitor {
public:
    explicit Remover(const RemovalWalk& how) : how_(how) {}

    std::optional<Error> error;

    Decision entry(int dirfd, const walk::Entry& e) override {
        if (stop_asked(how_)) {
            error = stopped().error();
            return Decision::stop;
        }
        if (e.kind == Kind::directory) return Decision::descend;
        // The size costs a status read, so it is read only while a progress line shows it.
        std::uint64_t bytes = 0;
        if (tally_.on() && e.kind != Kind::symlink && e.kind != Kind::other) {
            struct stat st {};
            if (::fstatat(dirfd, e.name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) bytes = length_of(st);
        }
        if (::unlinkat(dirfd, e.name, 0) == 0) {
            tally_.file(bytes);
            count_file(how_);
            return Decision::next;
        }
        if (errno == ENOENT) return Decision::next;
        const int err = errno;
        if (err == EISDIR) return Decision::descend;
        // Some systems answer EPERM when asked to unlink a folder.
        if (err == EPERM) {
            struct stat st {};
            if (::fstatat(dirfd, e.name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
                return Decision::descend;
        }
        return stop(err, "unlinkat");
    }

    Decision open_failed(int dirfd, const char* name, int err) override {
        if (err == ENOENT) return Decision::next;
        if (err == ELOOP || err == ENOTDIR) {
            // No longer a folder: remove the entry itself, never what a link names.
            if (::unlinkat(dirfd, name, 0) == 0) {
                count_file(how_);
                return Decision::next;
            }
            if (errno == ENOENT) return Decision::next;
            return stop(errno, "unlinkat");
        }
        return stop(err, "openat");
    }

    Decision list_failed(int, int err) override {
        // Removed by someone else meanwhile: not a failure. The item's own
        // folder vanishing is caught at its final removal.
        if (err == ENOENT) return Decision::next;
        return stop(err, list_call);
    }

    void moved() override { error = Error(moved_message, ErrorKind::moved); }

    Decision leave(int dirfd, const char* name) override {
        if (::unlinkat(dirfd, name, AT_REMOVEDIR) == 0) {
            count_folder(how_);
            return Decision::next;
        }
        if (errno == ENOENT) return Decision::next;
        return stop(errno, "unlinkat");
    }

private:
    const RemovalWalk& how_;

    Decision stop(int err, const char* call) {
        error = Error::os(err, call);
        return Decision::stop;
    }

    progress::Tally tally_;
};

// Another object now stands in the item's place: not what was checked and measured.
std::unexpected<Error> replaced() { return fail(replaced_text, ErrorKind::moved); }

// Opens folder `name` of `dirfd` as the very object `seen` described.
Result<UniqueFd> open_seen_folder(int dirfd, const char* name, Identity seen) {
    UniqueFd fd(::openat(dirfd, name, walk::open_dir_flags()));
    if (!fd) {
        if (errno == ELOOP) return fail("symlink refused", ErrorKind::symlink_refused);
        return fail_os(errno, "openat");
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail_os(errno, "fstat");
    if (identity_of(st) != seen) return replaced();
    return fd;
}

// A folder that is a mount point belongs to another file system: left alone.
Result<void> same_file_system(int dirfd, const char* name) {
    const auto parent = file_system_of(dirfd, "");
    if (!parent) return fail_os(errno, identity_call);
    const auto item = file_system_of(dirfd, name);
    if (!item) return fail_os(errno, identity_call);
    if (*parent != *item) return fail_os(EXDEV, "openat");
    return {};
}

bool is_single_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

Result<void> remove_entry(int dirfd, const std::string& name, std::optional<Identity> expected, const RemovalWalk& how,
                          const std::vector<walk::ExpectedEntry>& above);

// The final step: the emptied folder itself, which must still be where it was.
Result<void> remove_emptied(int dirfd, const char* name, Identity seen) {
    struct stat st {};
    if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return fail_os(errno, "fstatat");
    if (identity_of(st) != seen) return fail(moved_message, ErrorKind::moved);
    if (::unlinkat(dirfd, name, AT_REMOVEDIR) != 0) return fail_os(errno, "unlinkat");
    return {};
}

// What is left of folder `name` of `dirfd` (still the object `seen`) after a removal that ended
// part-way: the age it had, put back, and after a stop its size, so that its entry tells what went.
void after_partial_removal(int dirfd, const char* name, Identity seen, const RemovalWalk& how, const Error& why) {
    const bool measure = why.kind() == ErrorKind::stopped && how.removed != nullptr;
    if (!measure && !how.restore_mtime) return;
    Lease unit = take_unit(how.budget);
    auto folder = open_seen_folder(dirfd, name, seen);
    if (!folder) return;  // gone or replaced: nothing of the item's to put back
    if (how.restore_mtime) {
        const timespec times[2] = {{0, UTIME_OMIT}, *how.restore_mtime};
        // Failing leaves the item looking younger: the next run judges it later, never earlier.
        (void)::futimens(folder->get(), times);
    }
    if (!measure) return;
    LinkedFiles linked;
    Sizer left(linked, 0, Sizer::Quiet{});
    walk::Options options;
    options.budget = how.budget;
    walk::walk_below(BudgetedFd(std::move(unit), *std::move(folder)), left, options);
    how.removed->bytes_left = sat_add(left.total, linked.owned(1).front());
}

Result<void> remove_tree_at(int dirfd, const char* name, Identity seen, const RemovalWalk& how,
                            std::vector<walk::ExpectedEntry> expected) {
    if (auto same = same_file_system(dirfd, name); !same) return same;
    Lease unit = take_unit(how.budget);
    KUZO_TRY(root, open_seen_folder(dirfd, name, seen));
    expected.push_back(walk::ExpectedEntry{dirfd, name, seen});
    Remover remover(how);
    walk::Options options;
    options.budget = how.budget;
    options.listing = how.listing;
    options.expected = std::move(expected);
    options.listing_starts = how.listing_starts;
    options.counts = how.counts;
    walk::walk_below(BudgetedFd(std::move(unit), *std::move(root)), remover, options);
    if (remover.error) {
        after_partial_removal(dirfd, name, seen, how, *remover.error);
        return fail(std::move(*remover.error));
    }
    KUZO_TRY(emptied, remove_emptied(dirfd, name, seen));
    count_folder(how);
    return {};
}

// What `remove_at` leaves alone, so that reading again finds it again.
bool left_in_place(int dirfd, const walk::Entry& e) {
    if (e.kind == Kind::other) return true;
    if (e.kind != Kind::unknown) return false;
    struct stat st {};
    // A failed read is left to the removal to report.
    if (::fstatat(dirfd, e.name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode);
}

Result<void> empty_in_batches(int fd, const RemovalWalk& how, const std::vector<walk::ExpectedEntry>& above) {
    walk::Batch batch;
    for (;;) {
        const int err = batch.read(fd, [](int dirfd, const walk::Entry& e) { return !left_in_place(dirfd, e); });
        if (how.counts != nullptr) {
            ++how.counts->listings;
            how.counts->largest_batch = std::max(how.counts->largest_batch, batch.bytes());
        }
        Result<void> outcome;
        batch.for_each([&](const walk::Entry& e) {
            if (stop_asked(how)) {
                outcome = stopped();
            } else if (!above.empty() && !walk::still_there(above.back())) {
                outcome = fail(moved_message, ErrorKind::moved);
            } else {
                outcome = remove_entry(fd, e.name, std::nullopt, how, above);
            }
            return outcome.has_value();
        });
        if (!outcome) return outcome;
        if (err != 0) return fail_os(err, list_call);
        if (batch.empty()) return {};
    }
}

// Empties the open folder `fd`; with `place`, only while the folder is still there.
Result<void> empty_open_folder(int fd, const RemovalWalk& how, std::optional<walk::ExpectedEntry> place) {
    std::vector<walk::ExpectedEntry> above;
    if (place) above.push_back(*place);
    if (how.listing == walk::Listing::batched) return empty_in_batches(fd, how, above);
    UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!copy) return fail_os(errno, "fcntl");
    DirHandle dir(::fdopendir(copy.get()));
    if (!dir) return fail_os(errno, "fdopendir");
    copy.release();  // the listing closes it
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir.get());
        if (e == nullptr) {
            if (errno != 0) return fail_os(errno, "readdir");
            return {};
        }
        if (is_dot_or_dotdot(e->d_name)) continue;
        if (stop_asked(how)) return stopped();
        if (place && !walk::still_there(*place)) return fail(moved_message, ErrorKind::moved);
        if (auto removed = remove_entry(fd, e->d_name, std::nullopt, how, above); !removed) return removed;
    }
}

// Acts on what a status read of entry `name` of `dirfd` has just seen: no second read.
Result<void> remove_seen(int dirfd, const std::string& name, Identity seen, mode_t type, const RemovalWalk& how,
                         const std::vector<walk::ExpectedEntry>& above) {
    if (S_ISLNK(type)) return fail("symlink refused", ErrorKind::symlink_refused);
    if (S_ISREG(type)) {
        if (::unlinkat(dirfd, name.c_str(), 0) != 0) return fail_os(errno, "unlinkat");
        count_file(how);
        return {};
    }
    if (S_ISDIR(type)) return remove_tree_at(dirfd, name.c_str(), seen, how, above);
    return {};
}

Result<void> remove_entry(int dirfd, const std::string& name, std::optional<Identity> expected, const RemovalWalk& how,
                          const std::vector<walk::ExpectedEntry>& above) {
    if (!is_single_name(name)) return fail_os(EINVAL, "unlinkat");
    struct stat st {};
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail_os(errno, "fstatat");
    if (S_ISLNK(st.st_mode)) return fail("symlink refused", ErrorKind::symlink_refused);
    if (expected && identity_of(st) != *expected) return replaced();
    return remove_seen(dirfd, name, identity_of(st), st.st_mode & S_IFMT, how, above);
}

// A trailing slash would make lstat and open follow a link at the end.
fs::path without_trailing_slashes(const fs::path& path) {
    return fs::path(std::string(without_trailing_separators(path.native())));
}

}  // namespace

Result<void> remove(const fs::path& given) {
    const fs::path path = without_trailing_slashes(given);
    // "." or ".." at the end names a folder through whatever precedes it.
    if (!is_single_name(path.filename().native())) return fail_os(EINVAL, "unlinkat");
    const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
    UniqueFd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return fail_os(errno, "open");
    return remove_at(dir.get(), path.filename().native());
}

Result<void> remove_at(int dirfd, const std::string& name, std::optional<Identity> expected, DescriptorBudget* budget) {
    RemovalWalk how;
    how.budget = budget;
    return remove_at(dirfd, name, expected, how);
}

Result<void> remove_at(int dirfd, const std::string& name, std::optional<Identity> expected, const RemovalWalk& how) {
    return remove_entry(dirfd, name, expected, how, {});
}

Result<void> remove_seen_at(int dirfd, const std::string& name, Identity seen, mode_t type, DescriptorBudget* budget) {
    RemovalWalk how;
    how.budget = budget;
    return remove_seen_at(dirfd, name, seen, type, how);
}

Result<void> remove_seen_at(int dirfd, const std::string& name, Identity seen, mode_t type, const RemovalWalk& how) {
    if (!is_single_name(name)) return fail_os(EINVAL, "unlinkat");
    return remove_seen(dirfd, name, seen, type, how, {});
}

Result<void> empty_directory(const fs::path& path) {
    UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return fail_os(errno, "open");
    return empty_open_folder(dir.get(), RemovalWalk{}, std::nullopt);
}

Result<void> empty_directory_at(int dirfd, const std::string& name, std::optional<Identity> expected,
                                const RemovalWalk& how) {
    if (!is_single_name(name)) return fail_os(EINVAL, "openat");
    struct stat st {};
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail_os(errno, "fstatat");
    if (S_ISLNK(st.st_mode)) return fail("symlink refused", ErrorKind::symlink_refused);
    if (expected && identity_of(st) != *expected) return replaced();
    if (!S_ISDIR(st.st_mode)) return fail_os(ENOTDIR, "openat");
    if (auto same = same_file_system(dirfd, name.c_str()); !same) return same;
    KUZO_TRY(dir, open_seen_folder(dirfd, name.c_str(), identity_of(st)));
    // Only the item's own folder has its age put back, never one inside it.
    RemovalWalk inside = how;
    inside.restore_mtime.reset();
    auto emptied = empty_open_folder(dir->get(), inside, walk::ExpectedEntry{dirfd, name.c_str(), identity_of(st)});
    if (!emptied && emptied.error().kind() == ErrorKind::stopped && how.removed != nullptr) {
        dir->reset();
        after_partial_removal(dirfd, name.c_str(), identity_of(st), inside, emptied.error());
    }
    return emptied;
}

bool is_directory(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace kuzo::tree
