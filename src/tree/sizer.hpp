#pragma once

#include <cstdint>

#include "tree/progress_hook.hpp"
#include "tree/walk.hpp"

namespace kuzo::engine {

// May take a sub-folder over (to measure it elsewhere) instead of the walk
// descending into it.
class HandOff {
public:
    virtual ~HandOff() = default;
    // True when it took folder `name` of `dirfd`.
    virtual bool take(int dirfd, const char* name) = 0;
};

// Adds up the apparent lengths of the regular files a walk meets; links are
// not followed and whatever cannot be read is skipped.
class Sizer final : public walk::Visitor {
public:
    explicit Sizer(HandOff* hand_off = nullptr) : hand_off_(hand_off) {}
    // What a stopped removal left behind is no progress of any line.
    struct Quiet {};
    explicit Sizer(Quiet) : hand_off_(nullptr), tally_(false) {}

    std::uint64_t total = 0;

    walk::Step entry(int dirfd, const walk::Entry& e) override;
    walk::Step open_failed(int, const char*, int) override { return walk::Step::next; }
    walk::Step list_failed(int, int) override { return walk::Step::next; }
    walk::Step leave(int, const char*) override { return walk::Step::next; }

private:
    walk::Step folder(int dirfd, const char* name);

    HandOff* hand_off_;
    progress::Tally tally_;
};

}  // namespace kuzo::engine
