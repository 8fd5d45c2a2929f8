/*
 * Locates the shared data folder and prepares paths before they are opened. data_dir only builds
 * the path, so the folder may not exist until create_folders has made it.
 */
#include "common/data_folder.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "common/home.hpp"

namespace kuzo {

Result<std::filesystem::path> data_dir() {
    auto home = find_home();
    if (!home) return fail("cannot determine HOME");
    return *home / data_folder_relative;
}

Result<bool> regular_file_at(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        // ENOTDIR means a parent in the path is itself not a folder, so nothing can lie here
        // either.
        if (errno == ENOENT || errno == ENOTDIR) return false;
        return fail_os(errno, "stat");
    }
    if (S_ISDIR(st.st_mode)) return fail_os(EISDIR, "open");
    if (!S_ISREG(st.st_mode)) return fail("not a regular file");
    return true;
}

Result<void> create_folders(const std::filesystem::path& folder) {
    // Climb while ancestors are missing, then create them top-down.
    std::vector<std::filesystem::path> pending{folder};
    // The back of the stack is made next. With only "/a" there, "/a/b/c" fails with ENOENT, "/a/b"
    // is pushed and made, then "/a/b/c" is tried again.
    while (!pending.empty()) {
        const std::filesystem::path current = pending.back();
        if (::mkdir(current.c_str(), 0777) == 0) {
            pending.pop_back();
            continue;
        }
        const int errnum = errno;
        if (errnum == ENOENT && current.has_parent_path() && current.parent_path() != current) {
            pending.push_back(current.parent_path());
            continue;
        }
        // A folder already there, or made meanwhile by another process, counts as success.
        // Otherwise mkdir's saved errno is reported, as stat may have changed errno.
        struct stat st {};
        if (::stat(current.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            pending.pop_back();
            continue;
        }
        return fail_os(errnum, "mkdir");
    }
    return {};
}

}  // namespace kuzo
