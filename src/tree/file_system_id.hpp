#pragma once

#include <cstdint>
#include <optional>

namespace kuzo::tree {

// Which mounted file system holds an object. A device number alone misses bind
// mounts, which share the device of the place they come from, so where the
// system tells the mount itself apart, that counts too.
struct FileSystemId {
    std::uint64_t dev = 0;
    std::uint64_t mount = 0;

    bool operator==(const FileSystemId&) const = default;
};

// One object: the file system that holds it and its number there. The
// device part is the `st_dev` a status read gives.
struct ObjectId {
    FileSystemId file_system;
    std::uint64_t ino = 0;
};

// Of entry `name` of `dirfd` (a final link is not followed), or of `dirfd`
// itself when `name` is empty. Empty when the status read fails.
std::optional<ObjectId> object_of(int dirfd, const char* name);
std::optional<FileSystemId> file_system_of(int dirfd, const char* name);

// Of the folder a path leads to, following links all the way.
std::optional<FileSystemId> file_system_reached(const char* path);

}  // namespace kuzo::tree
