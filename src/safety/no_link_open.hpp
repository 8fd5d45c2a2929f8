#pragma once

#include <filesystem>

#include "common/error.hpp"
#include "common/unique_fd.hpp"

namespace kuzo::safety {

// Opens the folder at an absolute path without passing through a symbolic
// link in any component. A link met on the way fails with "symlink refused";
// other failures are OS errors.
Result<UniqueFd> open_dir_no_links(const std::filesystem::path& absolute);

// The same walk component by component, for kernels without a one-call form.
Result<UniqueFd> open_dir_no_links_stepwise(const std::filesystem::path& absolute);

}  // namespace kuzo::safety
