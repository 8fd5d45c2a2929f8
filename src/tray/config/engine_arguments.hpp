#pragma once

// The settings that name something the engine cleans, turned into its
// command line: a box that is off skips what it names, and a day count that
// differs from the catalogue's age sets that age. The other settings are
// stored only.

#include <string>
#include <vector>

#include "tray/config/settings.hpp"

namespace kuzo::tray::config {

// "clean", "--max", "--yes", then "--skip NAME" and "--min-age NAME=DAYS" pairs.
// The default settings give exactly the first three.
std::vector<std::string> engine_arguments(const settings::Settings& settings);

}  // namespace kuzo::tray::config
