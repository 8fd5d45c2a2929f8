/*
 * Translates settings into argument lists by walking three constant tables: categories to skip,
 * minimum ages, and browser folders to keep. engine_arguments and check_arguments share
 * add_selection, so a scan measures the same selection that a run with the same settings would
 * clean. Just the run adds the hold options, since a scan removes nothing. Each argument is its
 * own string, so names with spaces need no quoting.
 */
#include "tray/config/engine_arguments.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>

#include "plan/catalogue_table.hpp"

namespace kuzo::tray::config {
namespace {

using settings::Days;
using settings::Settings;

// A setting's engine names, skipped when `skip` holds.
struct SkipRow {
    // A plain function pointer, which a lambda without captures converts to; this lets the whole
    // table be constexpr.
    bool (*skip)(const Settings&);
    std::array<std::string_view, 3> names;  // unused slots stay empty
};

// The one table from settings to engine names.
constexpr auto skip_rows = std::to_array<SkipRow>({
    {[](const Settings& s) { return !s.macos.trash; }, {"Trash"}},
    {[](const Settings& s) { return !s.macos.application_caches; }, {"Application caches", "AppSupport caches"}},
    {[](const Settings& s) { return !s.macos.logs; }, {"Logs"}},
    {[](const Settings& s) { return !s.macos.crash_reports; }, {"Crash reports"}},
    {[](const Settings& s) { return !s.development.xcode_derived_data; }, {"Xcode DerivedData"}},
    {[](const Settings& s) { return !s.development.xcode_source_packages; }, {"Xcode SourcePackages"}},
    {[](const Settings& s) { return !s.development.unavailable_simulators; }, {"Xcode simulators"}},
    {[](const Settings& s) { return !s.development.cargo; }, {"Cargo cache", "Cargo sources", "Cargo git cache"}},
    {[](const Settings& s) { return !s.development.npm; }, {"npm cache"}},
    {[](const Settings& s) { return !s.development.npx; }, {"npx cache"}},
    {[](const Settings& s) { return !s.development.pnpm; }, {"pnpm cache"}},
    {[](const Settings& s) { return !s.development.yarn; }, {"Yarn cache"}},
    {[](const Settings& s) { return !s.development.pip; }, {"pip cache"}},
    {[](const Settings& s) { return !s.development.uv; }, {"uv cache"}},
    {[](const Settings& s) { return !s.development.gradle; }, {"Gradle cache"}},
    {[](const Settings& s) { return !s.development.cocoapods; }, {"CocoaPods cache"}},
    {[](const Settings& s) { return !s.ai_ml.coreml; }, {"CoreML cache"}},
    {[](const Settings& s) { return !s.homebrew.enabled; }, {"Homebrew"}},
    {[](const Settings& s) { return !s.homebrew.autoremove; }, {"Homebrew autoremove"}},
    // One command cleans all three.
    {[](const Settings& s) { return !s.homebrew.old_versions || !s.homebrew.cache || !s.homebrew.temporary_builds; },
     {"Homebrew cleanup"}},
    {[](const Settings& s) { return !s.docker.enabled; }, {"Docker"}},
    {[](const Settings& s) { return !s.docker.build_cache; }, {"Docker build cache"}},
    {[](const Settings& s) { return !s.docker.unused_images; }, {"Docker images"}},
    {[](const Settings& s) { return !s.docker.stopped_containers; }, {"Docker containers"}},
    {[](const Settings& s) { return !s.docker.unused_networks; }, {"Docker networks"}},
    {[](const Settings& s) { return !s.mobile.delete_all_local_backups; }, {"iPhone / iPad"}},
});

// The category is both the key for the catalogue lookup and the name printed in --min-age, so it
// must match the catalogue's spelling exactly.
struct AgeRow {
    Days (*days)(const Settings&);
    std::string_view category;
};

// An age is independent of the box beside it: with logs off and their age at 5, the arguments hold
// both "--skip Logs" and "--min-age Logs=5".
constexpr auto age_rows = std::to_array<AgeRow>({
    {[](const Settings& s) { return s.macos.logs_min_age_days; }, "Logs"},
    {[](const Settings& s) { return s.development.xcode_source_packages_min_age_days; }, "Xcode SourcePackages"},
    {[](const Settings& s) { return s.development.gradle_min_age_days; }, "Gradle cache"},
});

// Each browser's cache folders under ~/Library/Caches, which "Application caches" would
// otherwise take: an unticked browser keeps them.
struct BrowserCaches {
    // True when the browser's box is off, the opposite sense of the setting itself.
    bool (*kept)(const Settings&);
    std::array<std::string_view, 2> folders;  // unused slots stay empty
};

// These rows do not look at application_caches: with that box off as well, the --keep pairs are
// still added beside its --skip pairs.
constexpr auto browser_caches = std::to_array<BrowserCaches>({
    {[](const Settings& s) { return !s.browsers.chrome; }, {"Google/Chrome"}},
    {[](const Settings& s) { return !s.browsers.opera; }, {"com.operasoftware.Opera"}},
    {[](const Settings& s) { return !s.browsers.firefox; }, {"Firefox", "org.mozilla.firefox"}},
    {[](const Settings& s) { return !s.browsers.chromium; }, {"Chromium"}},
    {[](const Settings& s) { return !s.browsers.brave; }, {"BraveSoftware/Brave-Browser"}},
    {[](const Settings& s) { return !s.browsers.arc; }, {"Arc", "company.thebrowser.Browser"}},
});

// The default day counts are the catalogue's ages, so the defaults add no --min-age.
constexpr bool defaults_match_catalogue() {
    for (const AgeRow& row : age_rows) {
        const auto age = plan::catalogue_min_age(row.category);
        // A category the catalogue gives no age for fails here too, so a misspelt name in age_rows
        // stops the build just as a differing default does.
        if (!age || row.days(Settings{}) != *age) return false;
    }
    return true;
}
static_assert(defaults_match_catalogue());

// What the run covers and leaves alone: "--skip", "--min-age" and "--keep" pairs.
void add_selection(std::vector<std::string>& args, const Settings& settings) {
    // Rows are judged one by one, without regard to a section's main switch. With Homebrew
    // disabled and its cache box off, both "Homebrew" and "Homebrew cleanup" are skipped. One row
    // can give several pairs: cargo off adds three.
    for (const SkipRow& row : skip_rows) {
        if (!row.skip(settings)) continue;
        for (std::string_view name : row.names) {
            // An empty slot would otherwise become a --skip with an empty name.
            if (name.empty()) continue;
            args.emplace_back("--skip");
            args.emplace_back(name);
        }
    }
    for (const AgeRow& row : age_rows) {
        const Days days = row.days(settings);
        // Gradle at its default of 14 days adds nothing; at 30 it adds "--min-age" and the single
        // argument "Gradle cache=30".
        if (days == plan::catalogue_min_age(row.category)) continue;
        args.emplace_back("--min-age");
        args.push_back(std::string(row.category) + "=" + std::to_string(days));
    }
    for (const BrowserCaches& browser : browser_caches) {
        if (!browser.kept(settings)) continue;
        for (std::string_view folder : browser.folders) {
            if (folder.empty()) continue;
            args.emplace_back("--keep");
            // The engine expands "~" itself, in the home it cleans.
            args.push_back("~/Library/Caches/" + std::string(folder));
        }
    }
}

}  // namespace

std::vector<std::string> hold_arguments(const Settings& settings) {
    // A larger number in the file is lowered rather than refused: 1000 becomes 365, while 0 stays
    // 0.
    const Days hold = std::min(settings.behavior.hold_for_undo_days, settings::longest_hold_days);
    // Does not depend on the undo hold: with hold_for_undo_days at 0 and the box ticked, backups
    // are still held for 7 days.
    const Days backups = settings.mobile.hold_backups ? settings::backup_hold_days : 0;
    return {"--hold", std::to_string(hold), "--hold-backups", std::to_string(backups)};
}

// The command and its fixed flags come first, then the selection, then the holds; callers get a
// complete list and have nothing to add.
std::vector<std::string> engine_arguments(const Settings& settings) {
    std::vector<std::string> args{"clean", "--max", "--yes"};
    add_selection(args, settings);
    std::ranges::move(hold_arguments(settings), std::back_inserter(args));
    return args;
}

// Has no "--yes" and no hold options. A change to what a run selects belongs in add_selection, or
// the figure shown before a run would no longer match the run.
std::vector<std::string> check_arguments(const Settings& settings) {
    std::vector<std::string> args{"scan", "--json", "--max"};
    add_selection(args, settings);
    return args;
}

std::vector<std::string> held_arguments(HeldAction action, std::int64_t run_id) {
    // The conditional sends everything but undo to "purge", so a further HeldAction value would
    // delete held items unless it is given its own case here.
    return {action == HeldAction::undo ? "undo" : "purge", std::to_string(run_id)};
}

}  // namespace kuzo::tray::config
