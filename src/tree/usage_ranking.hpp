#pragma once

// The order `tree_usage` ranks folders and files in, and the bounded lists that keep the largest.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tree/tree_usage.hpp"

namespace kuzo::tree::usage {

// Largest first; ties to the shallower, then by path: a total order, so that what is kept does
// not depend on which thread saw what first, and a parent always comes before its child.
inline bool larger_folder(const FolderUsage& a, const FolderUsage& b) {
    if (a.totals.bytes != b.totals.bytes) return a.totals.bytes > b.totals.bytes;
    if (a.depth != b.depth) return a.depth < b.depth;
    return a.path < b.path;
}

inline bool larger_file(const FileUsage& a, const FileUsage& b) {
    if (a.bytes != b.bytes) return a.bytes > b.bytes;
    return a.path < b.path;
}

// Keeps the `limit` largest; called when twice as many have gathered, so each costs O(1).
inline void keep_largest(std::vector<FolderUsage>& folders, std::size_t limit) {
    if (folders.size() <= limit) return;
    std::nth_element(folders.begin(), folders.begin() + static_cast<std::ptrdiff_t>(limit), folders.end(),
                     larger_folder);
    folders.resize(limit);
}

// The `limit` largest files as a heap whose front is the smallest of them.
class TopFiles {
public:
    explicit TopFiles(std::size_t limit) : limit_(limit) {}

    // `path` is made only when the file gets in.
    template <class MakePath>
    void offer(std::uint64_t bytes, MakePath&& make_path) {
        if (bytes == 0 || limit_ == 0) return;
        if (heap_.size() < limit_) {
            heap_.push_back({make_path(), bytes});
            std::push_heap(heap_.begin(), heap_.end(), larger_file);
            return;
        }
        const FileUsage& smallest = heap_.front();
        if (bytes < smallest.bytes) return;
        std::string path = make_path();
        if (bytes == smallest.bytes && path >= smallest.path) return;
        std::pop_heap(heap_.begin(), heap_.end(), larger_file);
        heap_.back() = {std::move(path), bytes};
        std::push_heap(heap_.begin(), heap_.end(), larger_file);
    }

    void merge(TopFiles&& other) {
        for (FileUsage& f : other.heap_) offer(f.bytes, [&] { return std::move(f.path); });
    }

    std::vector<FileUsage> sorted() && {
        std::sort(heap_.begin(), heap_.end(), larger_file);
        return std::move(heap_);
    }

private:
    std::size_t limit_;
    std::vector<FileUsage> heap_;
};

}  // namespace kuzo::tree::usage
