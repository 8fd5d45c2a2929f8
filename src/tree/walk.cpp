#include "tree/walk.hpp"

#include "tree/file_system_id.hpp"
#include "tree/listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kuzo::tree::walk {
namespace {

constexpr int dir_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

Batch::Batch() { held_.reserve(batch_bytes); }

int Batch::read(int dirfd, Keep keep) {
    held_.clear();
    UniqueFd copy(::fcntl(dirfd, F_DUPFD_CLOEXEC, 0));
    if (!copy) return errno;
    // The copy shares its position with `dirfd`, which an earlier batch moved.
    if (::lseek(copy.get(), 0, SEEK_SET) < 0) return errno;
    DirHandle dir(::fdopendir(copy.get()));
    if (!dir) return errno;
    copy.release();
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir.get());
        if (e == nullptr) return errno;
        if (is_dot_or_dotdot(e->d_name)) continue;
        const Kind kind = kind_of(e->d_type);
        if (keep != nullptr && !keep(dirfd, Entry{e->d_name, kind})) continue;
        const std::size_t length = std::strlen(e->d_name);
        if (held_.size() + length + 2 > batch_bytes) return 0;
        held_.push_back(static_cast<char>(kind));
        held_.append(e->d_name, length + 1);
    }
}

namespace {

struct Frame {
    BudgetedFd fd;  // closed while the level is outside the open window
    // This level's sub-folders to visit: NUL-terminated names in
    // names[begin, end); `cursor` is the next one, `current` the one below.
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t cursor = 0;
    std::size_t current = 0;
    // Identity, from the status read that checked the level's file system on opening.
    Identity id;
    // Batched: the last batch was not empty, so the folder is read again.
    bool relist = false;
};

void identify(Frame& frame, const ObjectId& object) {
    frame.id = Identity{static_cast<dev_t>(object.file_system.dev), static_cast<ino_t>(object.ino)};
}

bool is_frame(const Frame& frame, const struct stat& st) { return identity_of(st) == frame.id; }

class Walker {
public:
    // The deepest level must stay open: it is the one being listed.
    Walker(Visitor& visitor, const Options& options)
        : visitor_(visitor),
          options_(options),
          open_levels_(std::max<std::size_t>(options.budget != nullptr
                                                 ? std::min(options.open_levels, options.budget->open_levels())
                                                 : options.open_levels,
                                             1)),
          budget_(options.budget) {}

    void run(BudgetedFd root);

private:
    bool list_level(Frame& frame);
    bool take(const Frame& frame, const Entry& entry);
    bool list_streamed(Frame& frame);
    bool list_batch(Frame& frame);
    bool in_place();
    bool levels_in_place() const;
    void close_outside_window();
    static void close_level(Frame& frame);
    bool shed_one_level();
    void hold_one(Lease& lease);
    bool ease_shortage(int& waits, const Lease& lease);
    std::expected<BudgetedFd, int> open_child(int dirfd, const char* name, ObjectId& opened);
    int reopen_parent(const Frame& child, Frame& parent);

    Visitor& visitor_;
    const Options& options_;
    std::size_t open_levels_;
    DescriptorBudget* budget_;
    FileSystemId file_system_{};
    Lister lister_;
    std::optional<Batch> batch_;
    std::string names_;  // the sub-folder names of every level, shallowest first
    std::vector<Frame> frames_;
    std::string climb_;  // "../.." and so on, for `in_place`
};

void Walker::run(BudgetedFd root) {
    assert(budget_ == nullptr || root.counted());
    Frame& start = frames_.emplace_back();
    start.fd = std::move(root);
    const auto started = object_of(start.fd.get(), "");
    if (!started) {
        visitor_.list_failed(start.fd.get(), errno);
        return;
    }
    file_system_ = started->file_system;
    identify(start, *started);
    if (options_.listing == Listing::batched) batch_.emplace();
    if (!list_level(frames_.back())) return;
    for (;;) {
        Frame& top = frames_.back();
        if (top.cursor < top.end) {
            top.current = top.cursor;
            const char* name = names_.data() + top.current;
            top.cursor += std::strlen(name) + 1;
            ObjectId opened;
            auto fd = open_child(top.fd.get(), name, opened);
            if (!fd) {
                if (visitor_.open_failed(top.fd.get(), name, fd.error()) == Decision::stop) return;
                continue;
            }
            const std::size_t parent = frames_.size() - 1;
            Frame& child = frames_.emplace_back();
            child.fd = *std::move(fd);
            identify(child, opened);
            if (visitor_.enter(frames_[parent].fd.get(), names_.data() + frames_[parent].current, child.fd.get(),
                               parent + 1) == Decision::stop) {
                return;
            }
            close_outside_window();
            if (!list_level(frames_.back())) return;
            continue;
        }
        if (top.relist) {
            names_.resize(top.begin);
            if (!list_level(top)) return;
            continue;
        }
        if (frames_.size() == 1) return;

        Frame& parent = frames_[frames_.size() - 2];
        if (!parent.fd) {
            if (const int err = reopen_parent(top, parent); err != 0) {
                // Out of descriptors even with one level open: the walk cannot go on correctly.
                if ((err == EMFILE || err == ENFILE) &&
                    visitor_.list_failed(frames_.front().fd.get(), err) == Decision::stop) {
                    return;
                }
                // Moved meanwhile: what lies above is no longer this tree's.
                names_.resize(frames_[1].begin);
                frames_.resize(1);
                continue;
            }
        }
        names_.resize(top.begin);
        frames_.pop_back();
        const Frame& back = frames_.back();
        if (visitor_.leave(back.fd.get(), names_.data() + back.current) == Decision::stop) return;
    }
}

bool Walker::list_level(Frame& frame) {
    if (!options_.expected.empty() && !in_place()) {
        visitor_.moved();
        return false;
    }
    if (options_.listing_starts) options_.listing_starts(frame.fd.get());
    if (options_.counts != nullptr) ++options_.counts->listings;
    frame.begin = names_.size();
    return batch_ ? list_batch(frame) : list_streamed(frame);
}

// Hands a listed entry to the visitor and keeps the name of one to descend into; false to stop.
bool Walker::take(const Frame& frame, const Entry& entry) {
    switch (visitor_.entry(frame.fd.get(), entry)) {
        case Decision::next: return true;
        case Decision::descend: names_.append(entry.name).push_back('\0'); return true;
        case Decision::stop: break;
    }
    return false;
}

bool Walker::list_streamed(Frame& frame) {
    bool stopped = false;
    const int err = lister_.list(frame.fd.get(), [&](const Entry& entry) {
        stopped = !take(frame, entry);
        return !stopped;
    });
    if (stopped) return false;
    if (err != 0 && visitor_.list_failed(frame.fd.get(), err) == Decision::stop) return false;
    frame.end = names_.size();
    frame.cursor = frame.begin;
    return true;
}

bool Walker::list_batch(Frame& frame) {
    Lease lease;  // for the listing's own copy of the descriptor
    int waits = 0;
    int err = 0;
    for (;;) {
        hold_one(lease);
        err = batch_->read(frame.fd.get());
        if ((err != EMFILE && err != ENFILE) || !ease_shortage(waits, lease)) break;
    }
    lease.reset();
    if (options_.counts != nullptr) {
        options_.counts->largest_batch = std::max(options_.counts->largest_batch, batch_->bytes());
    }
    bool stopped = false;
    batch_->for_each([&](const Entry& entry) {
        stopped = !take(frame, entry);
        return !stopped;
    });
    if (stopped) return false;
    // Whatever a failed read hid is left to the folder's own removal to report.
    frame.relist = err == 0 && !batch_->empty();
    if (err != 0 && visitor_.list_failed(frame.fd.get(), err) == Decision::stop) return false;
    frame.end = names_.size();
    frame.cursor = frame.begin;
    return true;
}

bool Walker::in_place() {
    for (const ExpectedEntry& expected : options_.expected) {
        if (!still_there(expected)) return false;
    }
    // The open levels are the deepest ones; above the shallowest lies the level they hang from.
    std::size_t shallowest = frames_.size();
    while (shallowest > 1 && frames_[shallowest - 1].fd) --shallowest;
    if (shallowest == frames_.size()) return true;
    // One read climbs from the level about to be listed to that one: if it is still there, so
    // far above, what is listed lies where it was found. ".." is never a link.
    const std::size_t up = frames_.size() - shallowest;
    climb_.clear();
    for (std::size_t i = 0; i < up; ++i) climb_ += i == 0 ? ".." : "/..";
    struct stat st {};
    if (::fstatat(frames_.back().fd.get(), climb_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        is_frame(frames_[shallowest - 1], st)) {
        return true;
    }
    // Otherwise level by level, which also tells a level removed by someone else from a moved one.
    return levels_in_place();
}

bool Walker::levels_in_place() const {
    struct stat st {};
    for (std::size_t i = frames_.size() - 1; i >= 1 && frames_[i].fd; --i) {
        const Frame& level = frames_[i];
        if (::fstatat(level.fd.get(), "..", &st, AT_SYMLINK_NOFOLLOW) == 0 && is_frame(frames_[i - 1], st)) continue;
        // Removed by someone else rather than moved: its listing finds it gone.
        if (::fstat(level.fd.get(), &st) == 0 && st.st_nlink == 0) continue;
        return false;
    }
    return true;
}

// Keeps the starting folder and the deepest `open_levels_` levels open.
void Walker::close_outside_window() {
    if (frames_.size() <= open_levels_ + 1) return;
    Frame& leaving = frames_[frames_.size() - 1 - open_levels_];
    if (!leaving.fd || &leaving == &frames_.front()) return;
    close_level(leaving);
}

void Walker::close_level(Frame& frame) { frame.fd.reset(); }

// Out of descriptors: narrow the window by closing its shallowest open level.
// The starting folder and the deepest level are needed and stay.
bool Walker::shed_one_level() {
    for (std::size_t i = 1; i + 1 < frames_.size(); ++i) {
        if (!frames_[i].fd) continue;
        close_level(frames_[i]);
        open_levels_ = frames_.size() - 1 - i;
        return true;
    }
    return false;
}

// Makes sure `lease` holds a descriptor of the shared budget: a free one, else
// one of this walk's own levels, else one another walk gives back.
void Walker::hold_one(Lease& lease) {
    if (budget_ == nullptr || lease) return;
    while (!budget_->try_take()) {
        if (!shed_one_level()) {
            budget_->take();
            break;
        }
    }
    lease = Lease(budget_);
}

// The system ran out of descriptors: true when it is worth trying again,
// after closing a level of this walk or another walk closing one of its own.
bool Walker::ease_shortage(int& waits, const Lease& lease) {
    if (shed_one_level()) return true;
    if (budget_ == nullptr || waits >= 250) return false;
    std::size_t held = lease ? 1 : 0;
    for (const Frame& frame : frames_) held += frame.fd ? 1 : 0;
    ++waits;
    return budget_->wait_for_return(held, 20);
}

// Sub-folder `name` with its unit of the budget, or the error number. Folders on
// another device (mount points) are not entered, as with rm --one-file-system.
std::expected<BudgetedFd, int> Walker::open_child(int dirfd, const char* name, ObjectId& opened) {
    Lease lease;
    int waits = 0;
    for (;;) {
        hold_one(lease);
        // Declared after the lease: on failure it closes before the unit goes back.
        UniqueFd fd(::openat(dirfd, name, dir_flags));
        if (fd) {
            const auto object = object_of(fd.get(), "");
            if (!object) return std::unexpected(errno);
            if (object->file_system != file_system_) return std::unexpected(EXDEV);
            opened = *object;
            return BudgetedFd(std::move(lease), std::move(fd));
        }
        const int err = errno;
        if ((err != EMFILE && err != ENFILE) || !ease_shortage(waits, lease)) return std::unexpected(err);
    }
}

// 0, or the error number: ESTALE when ".." is no longer the level recorded.
int Walker::reopen_parent(const Frame& child, Frame& parent) {
    Lease lease;
    UniqueFd up;
    int waits = 0;
    for (;;) {
        hold_one(lease);
        up.reset(::openat(child.fd.get(), "..", dir_flags));
        if (up) break;
        const int err = errno;
        if ((err != EMFILE && err != ENFILE) || !ease_shortage(waits, lease)) return err;
    }
    struct stat st {};
    if (::fstat(up.get(), &st) != 0 || identity_of(st) != parent.id) return ESTALE;
    parent.fd = BudgetedFd(std::move(lease), std::move(up));
    return 0;
}

}  // namespace

void walk_below(BudgetedFd root, Visitor& visitor, std::size_t open_levels, DescriptorBudget* budget) {
    Options options;
    options.open_levels = open_levels;
    options.budget = budget;
    walk_below(std::move(root), visitor, options);
}

void walk_below(BudgetedFd root, Visitor& visitor, const Options& options) {
    Walker(visitor, options).run(std::move(root));
}

int open_dir_flags() { return dir_flags; }

bool still_there(const ExpectedEntry& expected) {
    struct stat st {};
    return ::fstatat(expected.parent, expected.name, &st, AT_SYMLINK_NOFOLLOW) == 0 && identity_of(st) == expected.item;
}

}  // namespace kuzo::tree::walk
