#pragma once

// Where a path really leads. Rules about what to leave alone compare places, never path texts:
// a link, a "..", or a second name of a folder must not get around them.

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "common/error.hpp"
#include "common/identity.hpp"

namespace kuzo::safety {

struct ResolvedPlace {
    std::string real;  // the path with every link resolved
    Identity id;
    // The place and every folder above it, up to "/": whatever holds the place holds one of these.
    IdentitySet lineage;
};

// Whether resolved text `path` is `base` or lies beneath it. Resolved texts have no empty, "." or
// ".." component and no trailing separator, so whole components reduce to a prefix test.
inline bool resolved_within(std::string_view path, std::string_view base) {
    if (!path.starts_with(base)) return false;
    return path.size() == base.size() || base == "/" || path[base.size()] == '/';
}

// Whether a failed lookup's errno says that nothing is there (a missing name, or a file where a
// folder was needed), rather than that nobody can tell.
inline bool names_nothing(int errnum) { return errnum == ENOENT || errnum == ENOTDIR; }

// The place `path` leads to; nullopt when nothing is there (a missing component, or a file where
// a folder was needed). Any other failure is an error: then nobody can tell where it leads.
Result<std::optional<ResolvedPlace>> find_place(const std::filesystem::path& path);

// The place a kept path names: where it leads, or, for a link that leads nowhere (a volume not
// mounted, a loop), the link itself. Anything that exists there is kept; nullopt only when
// nothing is there at all.
Result<std::optional<ResolvedPlace>> find_kept_place(const std::filesystem::path& path);

}  // namespace kuzo::safety
