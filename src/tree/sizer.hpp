#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "tree/linked_files.hpp"
#include "tree/progress_hook.hpp"
#include "tree/walk.hpp"

namespace kuzo::tree {

// May take a sub-folder over (to measure it elsewhere) instead of the walk
// descending into it.
class HandOff {
public:
    virtual ~HandOff() = default;
    // True when it took folder `name` of `dirfd`.
    virtual bool take(int dirfd, const char* name) = 0;
};

// Adds up the apparent lengths of the regular files a walk of path number `path` of a
// measurement meets; links are not followed and whatever cannot be read is skipped. A file with
// several names goes to `linked`, which counts it once for the whole measurement.
class Sizer final : public walk::Visitor {
public:
    Sizer(LinkedFiles& linked, std::size_t path, HandOff* hand_off = nullptr)
        : linked_(linked), path_(path), hand_off_(hand_off) {}
    // What a stopped removal left behind is no progress of any line.
    struct Quiet {};
    Sizer(LinkedFiles& linked, std::size_t path, Quiet)
        : linked_(linked), path_(path), hand_off_(nullptr), tally_(false) {}

    std::uint64_t total = 0;      // files with one name
    std::uint64_t all_names = 0;  // every name of every file, as if none had another

    // A regular file's status read.
    void file(const struct stat& st);

    walk::Decision entry(int dirfd, const walk::Entry& e) override;
    walk::Decision open_failed(int, const char*, int) override { return walk::Decision::next; }
    walk::Decision list_failed(int, int) override { return walk::Decision::next; }
    walk::Decision leave(int, const char*) override { return walk::Decision::next; }

private:
    walk::Decision folder(int dirfd, const char* name);

    LinkedFiles& linked_;
    std::size_t path_;
    HandOff* hand_off_;
    progress::Tally tally_;
};

}  // namespace kuzo::tree
