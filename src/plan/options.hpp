#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "plan/selection.hpp"

namespace kuzo::plan {

struct Opts {
    bool deep = false;
    bool dev = false;
    bool max = false;
    bool verbose = false;
    Selection selection{};                      // --skip and --min-age
    std::vector<std::filesystem::path> keep{};  // --keep, absolute
};

struct CleanOpts {
    Opts opts;
    bool dry_run = false;
    bool yes = false;
    // Days to hold what goes for undo instead of deleting it: --hold for every item (none given:
    // 0), --hold-backups for the device backups (none given: --hold's, or 7 without it).
    std::optional<std::uint64_t> hold_days;
    std::optional<std::uint64_t> hold_backup_days;

    std::uint64_t item_hold_days() const { return hold_days.value_or(0); }
    std::uint64_t backup_hold_days() const { return hold_backup_days.value_or(hold_days.value_or(7)); }
};

// The mode recorded with a clean run: "max", else "deep", else "standard".
constexpr std::string_view run_mode(const Opts& o) {
    if (o.max) return "max";
    if (o.deep) return "deep";
    return "standard";
}

}  // namespace kuzo::plan
