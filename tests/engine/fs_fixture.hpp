// Helpers shared by the file-system walk, measure and removal tests.

#pragma once

#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/home.hpp"
#include "common/saturating.hpp"
#include "tree/descriptor_budget.hpp"
#include "tree/removal.hpp"
#include "tree/measure.hpp"
#include "tree/walk.hpp"
#include "tree/walk_plan.hpp"
#include "support/child_process.hpp"
#include "support/platform.hpp"
#include "support/temp_home.hpp"

namespace kuzo::tree {

namespace fs = std::filesystem;
using test::in_child;
using test::make_dirs;
using test::make_symlink;
using test::TempDir;
using test::write_file;

constexpr std::uint64_t gib = 1ull << 30;

// Built by appending: g++ 12 warns falsely about `"literal" + std::string`.
inline std::string numbered(const char* prefix, std::uint64_t n) {
    std::string name = prefix;
    name += std::to_string(n);
    return name;
}

// Growing an empty file with resize_file writes no data, so a gigabyte-long file takes next to no
// disk space where the file system supports holes. Only the apparent length grows, and that is the
// figure tree_size sums.
inline void make_sparse(const fs::path& path, std::uint64_t length) {
    write_file(path, 0);
    fs::resize_file(path, length);
}

// GoogleTest finds this overload by argument-dependent lookup and uses it to print both figures
// when a comparison fails.
inline void PrintTo(const TreeBytes& size, std::ostream* os) {
    *os << "{bytes " << size.bytes << ", all_names " << size.all_names << "}";
}

inline std::vector<std::uint64_t> bytes_of(const std::vector<TreeBytes>& sizes) {
    std::vector<std::uint64_t> out;
    for (const TreeBytes& size : sizes) out.push_back(size.bytes);
    return out;
}

// A failed ASSERT in a void helper leaves the helper only: the calling test is marked as failed
// but goes on without the pipe.
inline void make_fifo(const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno); }

inline bool exists_nofollow(const fs::path& path) {
    struct stat st {};
    // lstat looks at the link itself, so a dangling link counts as existing. An error of another
    // kind, such as a parent that may not be searched, also reads as absent.
    return ::lstat(path.c_str(), &st) == 0;
}

// Root ignores permissions: hand `tree` to "nobody" and run `body` as that account.
inline std::string run_unprivileged(const TempDir& dir, const fs::path& tree,
                                    const std::function<std::string()>& body) {
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr) return std::string(test::skip_mark) + " no unprivileged account to switch to";
        ::chmod(dir.path().c_str(), 0755);
        // The iterator below does not yield `tree` itself, so it is handed over first. lchown
        // changes a link rather than its target, and the iterator does not enter linked folders,
        // so links cannot carry the change of owner out of the tree.
        if (::lchown(tree.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return "chown failed";
        for (const auto& e : fs::recursive_directory_iterator(tree)) {
            if (::lchown(e.path().c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return "chown failed";
        }
    }
    return test::run_unprivileged(body);
}

constexpr walk::Listing both_listings[] = {walk::Listing::streamed, walk::Listing::batched};

inline const char* listing_name(walk::Listing listing) {
    return listing == walk::Listing::batched ? "batched listing" : "streamed listing";
}

// `remove_at` of `item` in its parent's descriptor; `at_listing(n)` runs as
// the walk begins to read its n-th folder.
inline Result<void> remove_with(const fs::path& item, walk::Listing listing,
                                const std::function<void(int)>& at_listing = {}, walk::Counts* counts = nullptr) {
    // `item` must not end in a slash, or its filename would be empty.
    UniqueFd parent(::open(item.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    RemovalWalk how;
    how.listing = listing;
    how.counts = counts;
    int listings = 0;
    // The number the walk passes is dropped in favour of a count from 1. The lambda refers to
    // `listings` and `at_listing`, which both outlive the call to remove_at.
    if (at_listing) how.listing_starts = [&](int) { at_listing(++listings); };
    return remove_at(parent.get(), item.filename().native(), std::nullopt, how);
}

// Names stay in readdir's order, unsorted, because that order decides what a removal that stops
// midway leaves behind.
inline std::vector<std::string> listing_order(const fs::path& folder) {
    std::vector<std::string> names;
    DirHandle d(::opendir(folder.c_str()));
    while (const dirent* e = ::readdir(d.get())) {
        // Copied at once, since the next readdir may overwrite the entry.
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    return names;
}
}  // namespace kuzo::tree
