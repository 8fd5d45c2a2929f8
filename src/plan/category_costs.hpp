#pragma once

// What each category is, and what deleting it costs later: shown by `scan --explain`, carried in
// the JSON of `scan` and `analyze`, and listed in the manual page.

#include <array>
#include <optional>
#include <string_view>

namespace kuzo::plan {

// The device-backup folder's category, as the history records it.
inline constexpr std::string_view device_backups_category = "iPhone / iPad";

struct CategoryCost {
    std::string_view category;
    std::string_view text;
};

inline constexpr std::array<CategoryCost, 20> category_costs = {{
    {"Trash", "files you deleted; once emptied they cannot be put back"},
    {"Application caches", "data apps keep to start and load faster; each app rebuilds it, slower for a while"},
    {"Logs", "log files of apps and services; past events can no longer be looked up"},
    {"Crash reports", "reports of past crashes; they can no longer be read or sent to developers"},
    {"AppSupport caches", "caches apps keep in Application Support; rebuilt on use, slower for a while"},
    {"CoreML cache", "compiled Core ML models; apps compile them again on next use"},
    {"Xcode DerivedData", "build products; the next build of each project takes longer"},
    {"Xcode SourcePackages", "Swift packages Xcode fetched; the next build fetches and resolves them again"},
    {"Cargo cache", "crate archives; the next build downloads them again"},
    {"Cargo sources", "unpacked crate sources; Cargo unpacks or downloads them again"},
    {"Cargo git cache", "checkouts of git dependencies; the next build clones them again"},
    {"npm cache", "packages npm downloads again on the next install"},
    {"npx cache", "packages npx installed for one-off commands; the next run installs them again"},
    {"pip cache", "wheels and downloads; the next install downloads or builds them again"},
    {"uv cache", "packages and wheels; the next install or run downloads them again"},
    {"Yarn cache", "packages Yarn downloads again on the next install"},
    {"pnpm cache", "package metadata pnpm fetches again on the next install"},
    {"CocoaPods cache", "pods CocoaPods downloads again on the next pod install"},
    {"Gradle cache", "dependencies and build caches; the next build downloads and rebuilds them"},
    {device_backups_category, "the only local copy of a device's backup"},
}};

// The text for a category as the reports name it; none for an unknown one.
constexpr std::optional<std::string_view> category_cost(std::string_view category) {
    for (const CategoryCost& c : category_costs) {
        if (c.category == category) return c.text;
    }
    return std::nullopt;
}

}  // namespace kuzo::plan
