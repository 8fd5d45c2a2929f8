#pragma once

// The settings that name something the engine cleans, turned into its
// command line: a box that is off skips what it names, a day count that
// differs from the catalogue's age sets that age, an unticked browser
// keeps its caches, and the two hold settings say how long what a run
// removes stays held for undo. The other settings are stored only.

#include <cstdint>
#include <string>
#include <vector>

#include "tray/config/settings.hpp"

namespace kuzo::tray::config {

// "clean", "--max", "--yes", then "--skip NAME", "--min-age NAME=DAYS" and
// "--keep ~/Library/Caches/FOLDER" pairs, then hold_arguments.
// The default settings give "clean --max --yes --hold 0 --hold-backups 7".
std::vector<std::string> engine_arguments(const settings::Settings& settings);

// "--hold DAYS --hold-backups DAYS", both always: the engine's own default for the backups
// would follow "--hold". DAYS is the setting's, at most the engine's 365; the backups' 7 when
// "hold_backups" is ticked, else 0.
std::vector<std::string> hold_arguments(const settings::Settings& settings);

// What a run with these settings would free, measured and deleting nothing:
// "scan", "--json", "--max" and the run's "--skip", "--min-age" and "--keep" pairs.
std::vector<std::string> check_arguments(const settings::Settings& settings);

// What becomes of a run's held items: "undo RUN" puts them back, "purge RUN" deletes them now.
enum class HeldAction { undo, purge };
std::vector<std::string> held_arguments(HeldAction action, std::int64_t run_id);

}  // namespace kuzo::tray::config
