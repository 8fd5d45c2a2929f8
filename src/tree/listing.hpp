#pragma once

// Reading a folder's names and the kinds its listing reports, for the walks.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "common/unique_fd.hpp"
#include "tree/walk.hpp"

namespace kuzo::tree::walk {

// A status read's length as a byte count: never negative.
inline std::uint64_t length_of(const struct stat& st) {
    return st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

inline bool is_dot_or_dotdot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// For the measuring walks: `file(st)` for a regular file, `folder()` for a folder, links and
// other kinds passed by. Only an entry the listing says is a file, or cannot name, costs a read.
template <class File, class Folder>
Decision count_entry(int dirfd, const Entry& e, File&& file, Folder&& folder) {
    switch (e.kind) {
        case Kind::directory: return folder();
        case Kind::symlink:
        case Kind::other: return Decision::next;
        case Kind::regular:
        case Kind::unknown: break;
    }
    struct stat st {};
    // Gone or unreadable since the listing: nothing to count.
    if (::fstatat(dirfd, e.name, &st, AT_SYMLINK_NOFOLLOW) != 0) return Decision::next;
    if (S_ISREG(st.st_mode)) file(st);
    return S_ISDIR(st.st_mode) ? folder() : Decision::next;
}

inline Kind kind_of(unsigned char d_type) {
    switch (d_type) {
        case DT_DIR: return Kind::directory;
        case DT_REG: return Kind::regular;
        case DT_LNK: return Kind::symlink;
        case DT_UNKNOWN: return Kind::unknown;
        default: return Kind::other;
    }
}

// Reads whole folders into one reusable buffer. `each` returns false to stop.
class Lister {
public:
    // Returns 0, or the error number of a failed read.
    template <typename Each>
    int list(int dirfd, Each&& each);

private:
#if defined(__linux__)
    // Large enough that most folders come back in one or two reads.
    static constexpr std::size_t buffer_size = 64 * 1024;
    std::unique_ptr<char[]> buffer_ = std::make_unique_for_overwrite<char[]>(buffer_size);
#endif
};

#if defined(__linux__)
template <typename Each>
int Lister::list(int dirfd, Each&& each) {
    for (;;) {
        const ssize_t got = ::getdents64(dirfd, buffer_.get(), buffer_size);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (got == 0) return 0;
        for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
            const char* record = buffer_.get() + at;
            unsigned short length = 0;
            unsigned char type = 0;
            std::memcpy(&length, record + offsetof(struct dirent64, d_reclen), sizeof length);
            std::memcpy(&type, record + offsetof(struct dirent64, d_type), sizeof type);
            const char* name = record + offsetof(struct dirent64, d_name);
            at += length;
            if (is_dot_or_dotdot(name)) continue;
            if (!each(Entry{name, kind_of(type)})) return 0;
        }
    }
}
#else
// No getdents64 here.
template <typename Each>
int Lister::list(int dirfd, Each&& each) {
    UniqueFd copy(::fcntl(dirfd, F_DUPFD_CLOEXEC, 0));
    if (!copy) return errno;
    DirHandle dir(::fdopendir(copy.get()));
    if (!dir) return errno;
    copy.release();  // the listing closes it
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir.get());
        if (e == nullptr) return errno;
        if (is_dot_or_dotdot(e->d_name)) continue;
        if (!each(Entry{e->d_name, kind_of(e->d_type)})) return 0;
    }
}
#endif

}  // namespace kuzo::tree::walk
