#pragma once

// One line on a terminal's standard error that says how far a long measuring
// or deleting run has come. Nothing is shown, and the counters cost nothing,
// when standard error is not a terminal.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "common/saturating.hpp"

namespace kuzo::engine::progress {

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

// Shows the line, redrawn at most ten times a second, for its lifetime, and
// erases it at the end. `action` starts the line ("Measuring", "Deleting").
class Line {
public:
    explicit Line(std::string_view action);
    ~Line();
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

private:
    bool owner_ = false;
};

// Erases the line if it is shown; hold the lock while writing anything else
// so that the line is not drawn in the middle of it.
std::unique_lock<std::mutex> quiet();

// The text of the line for a terminal `columns` wide (exposed for tests).
std::string line_text(std::string_view action, std::uint64_t files, std::uint64_t bytes, std::string_view location,
                      std::size_t columns);

}  // namespace kuzo::engine::progress
