#pragma once

#include <CLI/CLI.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "common/error.hpp"

namespace kuzo::cli {

struct KeepOpts {
    CLI::App* add = nullptr;
    CLI::App* remove = nullptr;
    std::vector<std::string> args;
    std::vector<std::filesystem::path> paths;  // `args` made absolute and normal while parsing
    bool null = false;                         // `keep list --null`
};

// Adds `keep`, `keep list`, `keep add PATH...` and `keep remove PATH...` to the command line. A
// PATH that names no path (an empty one) is a usage error.
CLI::App* add_keep_command(CLI::App& app, KeepOpts& opts);

// Lists the keep list, one absolute path a line as a terminal shows it (with --null its exact
// bytes, each ended by a NUL byte, for scripts and completions), or edits it; `keep add` prints each path it
// keeps and warns of one where nothing is now.
Result<void> run_keep(const KeepOpts& opts);

}  // namespace kuzo::cli
