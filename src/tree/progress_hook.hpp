#pragma once

// How the walks report how far they have come, without knowing who shows it: whoever draws a
// progress line installs its hooks, and until then every call here does nothing.

#include <cstdint>
#include <filesystem>

#include "common/saturating.hpp"

namespace kuzo::tree::progress {

struct Hooks {
    bool (*active)();
    void (*add)(std::uint64_t files, std::uint64_t bytes);
    void (*set_location)(const std::filesystem::path& path);
};

// `hooks` must outlive every walk; installing again replaces them.
void install(const Hooks* hooks);

// True while a line is being shown.
bool active();

void add(std::uint64_t files, std::uint64_t bytes);
// The item being worked on.
void set_location(const std::filesystem::path& path);

// Counts on one thread and hands the sums over now and then, so that walks on
// several threads do not contend for the shared counters.
class Tally {
public:
    Tally() : on_(active()) {}
    explicit Tally(bool on) : on_(on && active()) {}
    ~Tally() { flush(); }
    Tally(const Tally&) = delete;
    Tally& operator=(const Tally&) = delete;

    // False when no line is shown: then nothing needs counting.
    bool on() const { return on_; }

    void file(std::uint64_t bytes) {
        if (!on_) return;
        ++files_;
        bytes_ = sat_add(bytes_, bytes);
        if (files_ >= 512) flush();
    }
    void flush();

private:
    bool on_;
    std::uint64_t files_ = 0;
    std::uint64_t bytes_ = 0;
};

}  // namespace kuzo::tree::progress
