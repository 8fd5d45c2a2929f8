#pragma once

// The fixed catalogue of cleanable locations, as constants: the engine scans
// them, and the menu-bar app compares its day counts with their ages.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kuzo::plan {

enum class Group { base, deep, developer };

struct Location {
    std::string_view relative_path;
    std::string_view key;    // what a user types for it: short, lower case, no spaces
    std::string_view label;  // the category, as the reports and the history name it
    std::uint64_t min_age_days;
    Group group;
};

// In scan order; the order of candidates of equal size follows it.
inline constexpr std::array<Location, 20> catalogue_table = {{
    {".Trash", "trash", "Trash", 0, Group::base},
    {"Library/Caches", "caches", "Application caches", 1, Group::base},
    {"Library/Logs", "logs", "Logs", 2, Group::base},
    {"Library/Logs/DiagnosticReports", "crash-reports", "Crash reports", 1, Group::deep},
    {"Library/Application Support/Caches", "appsupport", "AppSupport caches", 1, Group::deep},
    {"Library/Application Support/coreMLCache", "coreml", "CoreML cache", 1, Group::deep},
    {"Library/Developer/Xcode/DerivedData", "deriveddata", "Xcode DerivedData", 0, Group::developer},
    {"Library/Developer/Xcode/SourcePackages", "sourcepackages", "Xcode SourcePackages", 7, Group::developer},
    {".cargo/registry/cache", "cargo", "Cargo cache", 0, Group::developer},
    {".cargo/registry/src", "cargo-src", "Cargo sources", 7, Group::developer},
    {".cargo/git/checkouts", "cargo-git", "Cargo git cache", 7, Group::developer},
    {".npm/_cacache", "npm", "npm cache", 0, Group::developer},
    {".npm/_npx", "npx", "npx cache", 7, Group::developer},
    {"Library/Caches/pip", "pip", "pip cache", 0, Group::developer},
    {"Library/Caches/uv", "uv", "uv cache", 0, Group::developer},
    {".cache/uv", "uv", "uv cache", 0, Group::developer},
    {"Library/Caches/Yarn", "yarn", "Yarn cache", 0, Group::developer},
    {"Library/Caches/pnpm", "pnpm", "pnpm cache", 0, Group::developer},
    {"Library/Caches/CocoaPods", "cocoapods", "CocoaPods cache", 0, Group::developer},
    {".gradle/caches", "gradle", "Gradle cache", 14, Group::developer},
}};

// The minimum age of the locations labelled `label` (rows sharing a label share it).
constexpr std::optional<std::uint64_t> catalogue_min_age(std::string_view label) {
    for (const Location& loc : catalogue_table) {
        if (loc.label == label) return loc.min_age_days;
    }
    return std::nullopt;
}

}  // namespace kuzo::plan
