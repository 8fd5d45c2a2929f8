#pragma once

// The settings that name something the engine cleans, turned into its
// command line: a box that is off skips what it names, a day count that
// differs from the catalogue's age sets that age, and an unticked browser
// keeps its caches. The other settings are stored only.

#include <string>
#include <vector>

#include "tray/config/settings.hpp"

namespace kuzo::tray::config {

// "clean", "--max", "--yes", then "--skip NAME", "--min-age NAME=DAYS" and
// "--keep ~/Library/Caches/FOLDER" pairs.
// The default settings give exactly the first three.
std::vector<std::string> engine_arguments(const settings::Settings& settings);

// What a run with these settings would free, measured and deleting nothing: the run's
// arguments with "scan", "--json" in place of "clean" and no "--yes".
std::vector<std::string> check_arguments(const settings::Settings& settings);

}  // namespace kuzo::tray::config
