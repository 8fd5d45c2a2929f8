#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "common/error.hpp"

namespace kuzo::engine {

struct KeepOpts {
    CLI::App* add = nullptr;
    CLI::App* remove = nullptr;
    std::vector<std::string> paths;
};

// Adds `keep`, `keep add PATH...` and `keep remove PATH...` to the command line.
CLI::App* add_keep_command(CLI::App& app, KeepOpts& opts);

// Lists the keep list, one absolute path a line, or edits it.
Result<void> run_keep(const KeepOpts& opts);

}  // namespace kuzo::engine
