/*
 * Identifies an object by device, mount and inode through one shared status read, which prefers
 * statx where it can report mounts and otherwise uses the plain stat calls, leaving the mount 0.
 * Lookups by entry stop at a final link, while the lookup by path follows it.
 */
#include "tree/file_system_id.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/sysmacros.h>
#endif

#include <cerrno>

namespace kuzo::tree {

namespace {

std::optional<ObjectId> object_with(int dirfd, const char* name, int flags) {
#if defined(__linux__) && defined(STATX_MNT_ID)
    struct statx sx {};
    if (::statx(dirfd, name, flags, STATX_INO | STATX_MNT_ID, &sx) == 0) {
        // The kernel may succeed without filling in the mount id; 0 then leaves the device alone
        // to tell file systems apart.
        const std::uint64_t mount = (sx.stx_mask & STATX_MNT_ID) != 0 ? sx.stx_mnt_id : 0;
        return ObjectId{FileSystemId{makedev(sx.stx_dev_major, sx.stx_dev_minor), mount}, sx.stx_ino};
    }
    // Only a kernel without statx falls through to the older call; another failure, such as
    // ENOENT, is final and leaves errno for the caller to report.
    if (errno != ENOSYS) return std::nullopt;
#endif
    struct stat st {};
#if defined(AT_EMPTY_PATH)
    if (::fstatat(dirfd, name, &st, flags) != 0) return std::nullopt;
#else
    if ((*name == '\0' ? ::fstat(dirfd, &st) : ::fstatat(dirfd, name, &st, flags)) != 0) return std::nullopt;
#endif
    return ObjectId{FileSystemId{static_cast<std::uint64_t>(st.st_dev), 0}, static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

std::optional<ObjectId> object_of(int dirfd, const char* name) {
#if defined(AT_EMPTY_PATH)
    const int flags = AT_SYMLINK_NOFOLLOW | (*name == '\0' ? AT_EMPTY_PATH : 0);
#else
    const int flags = AT_SYMLINK_NOFOLLOW;
#endif
    return object_with(dirfd, name, flags);
}

std::optional<FileSystemId> file_system_of(int dirfd, const char* name) {
    const auto object = object_of(dirfd, name);
    if (!object) return std::nullopt;
    return object->file_system;
}

std::optional<FileSystemId> file_system_reached(const char* path) {
    const auto object = object_with(AT_FDCWD, path, 0);
    if (!object) return std::nullopt;
    return object->file_system;
}

}  // namespace kuzo::tree
