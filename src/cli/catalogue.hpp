#pragma once

#include <CLI/CLI.hpp>

#include "common/error.hpp"

namespace kuzo::cli {

struct CatalogueOpts {
    bool json = false;
};

// Adds `catalogue [--json]`.
CLI::App* add_catalogue_command(CLI::App& app, CatalogueOpts& opts);

// Every category with its key, name, folders, default minimum age and the option that selects it,
// then the outside steps of `--max` with their keys and commands. Reads nothing.
Result<void> run_catalogue(const CatalogueOpts& opts);

}  // namespace kuzo::cli
