#pragma once

#include <filesystem>

#include "common/error.hpp"

namespace kuzo::engine {

// Accepts `path` for deletion only when it is a non-link item strictly inside `root` (both resolved)
// and outside the protected personal folders. Refusals: "protected root", "symlink refused",
// "outside allowlisted root", "protected user data"; also "Cannot determine HOME" or an OS error.
Result<void> validate(const std::filesystem::path& path, const std::filesystem::path& root);

// Whole-component comparisons: repeated and trailing separators and "." components are ignored.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
// True when `path` is `base` or lies beneath it.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& base);

}  // namespace kuzo::engine
