#pragma once

// What a clean holds for undo: `held` lists it, `undo` puts a run's items back, `purge` deletes
// them now (or those whose time is up).

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>

#include "common/error.hpp"

namespace kuzo::cli {

struct HeldOpts {
    CLI::App* held = nullptr;
    CLI::App* undo = nullptr;
    CLI::App* purge = nullptr;
    bool json = false;
    std::optional<std::int64_t> run;
    bool all = false;
};

// Adds `held [--json]`, `undo [RUN]` and `purge [RUN | --all]` to the command line.
void add_held_commands(CLI::App& app, HeldOpts& opts);

Result<void> run_held(const HeldOpts& opts);
// Exit status 1 (an error) when anything stayed held or nothing was held.
Result<void> run_undo(const HeldOpts& opts);
Result<void> run_purge(const HeldOpts& opts);

// Deletes held items whose time is up, for a clean about to plan (under its lock). What cannot be
// deleted is said on standard error and stays held; it never stops the clean.
void purge_expired();

// "Held for undo until 11.01 10:00: 40.2 GiB — freed by `purge`", or nothing when nothing is held.
std::string held_line();

}  // namespace kuzo::cli
