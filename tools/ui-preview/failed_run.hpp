#pragma once

// A run that fails as one with a keep-list line that is not a path does, for the pictures of the
// menu after it: a stand-in engine that says what the engine says and exits 1. Nothing is deleted.

#include <filesystem>

#include "common/error.hpp"

namespace kuzo::preview {

// Writes the stand-in engine into `folder` (which must exist) and returns its path.
Result<std::filesystem::path> write_failing_engine(const std::filesystem::path& folder);

}  // namespace kuzo::preview
