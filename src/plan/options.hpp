#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "plan/selection.hpp"

namespace kuzo::engine {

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
};

// The mode recorded with a clean run: "max", else "deep", else "standard".
constexpr std::string_view run_mode(const Opts& o) {
    if (o.max) return "max";
    if (o.deep) return "deep";
    return "standard";
}

}  // namespace kuzo::engine
