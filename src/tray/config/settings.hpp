/*
 * Plain records of ticks and day counts, gathered one level deep in Settings. `fields` hands a
 * visitor each key with a reference to its member; Self is deduced as const or not, so the same
 * list serves writing and reading. A new member needs an initialiser and a line in `fields`: left
 * out there, it would be neither saved nor loaded, yet still count in the defaulted comparison.
 * Some settings become engine arguments, and others are used by the tray or just kept in the file.
 */
#pragma once

// The user's preferences as stored in settings.json. Every section lists its
// fields once, in declaration order, through `fields`; the writer, the strict
// reader and the tests all walk that list. The member initialisers are the
// one definition of the defaults. Keys added after the first layout are last in
// their section and named in its `later_keys`: a file written before them loads
// with their defaults.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace kuzo::tray::config::settings {

using Days = std::uint64_t;

// Of these, the temporary-file box and its age give no engine argument; the rest do.
struct MacOsSettings {
    bool trash = true;
    // Off, it skips two engine categories, "Application caches" and "AppSupport caches". On, the
    // browser boxes can still hold back single folders.
    bool application_caches = true;
    bool temporary_files = true;
    Days temporary_min_age_days = 2;
    bool logs = true;
    // Must equal the catalogue's age for "Logs": a static_assert in engine_arguments.cpp compares
    // them, so changing one alone stops the build.
    Days logs_min_age_days = 2;
    bool crash_reports = true;

    // The order here is also the order of the array form. This section may be stored as [true,
    // true, true, 2, true, 2, true], so moving a line changes what such a file means.
    template <typename Self, typename Visit>
    static void fields(Self& s, Visit&& visit) {
        visit("trash", s.trash);
        visit("application_caches", s.application_caches);
        visit("temporary_files", s.temporary_files);
        visit("temporary_min_age_days", s.temporary_min_age_days);
        visit("logs", s.logs);
        visit("logs_min_age_days", s.logs_min_age_days);
        visit("crash_reports", s.crash_reports);
    }
    bool operator==(const MacOsSettings&) const = default;
};

// A tick here adds nothing to the command line. An unticked browser adds a --keep pair for each of
// its folders: one for chrome, two for firefox and arc.
struct BrowserSettings {
    bool chrome = true;
    bool opera = true;
    bool firefox = true;
    bool chromium = true;
    bool brave = true;
    bool arc = true;

    template <typename Self, typename Visit>
    static void fields(Self& s, Visit&& visit) {
        visit("chrome", s.chrome);
        visit("opera", s.opera);
        visit("firefox", s.firefox);
        visit("chromium", s.chromium);
        visit("brave", s.brave);
        visit("arc", s.arc);
    }
    bool operator==(const BrowserSettings&) const = default;
};

// Every field of this section reaches the engine, as a category to skip or a minimum age.
struct DevelopmentSettings {
    bool xcode_derived_data = true;
    bool xcode_source_packages = true;
    // Tied at compile time to the catalogue's age for "Xcode SourcePackages".
    Days xcode_source_packages_min_age_days = 7;
    bool unavailable_simulators = true;
    // One box for three engine categories: the cache, the sources and the git cache.
    bool cargo = true;
    bool npm = true;
    bool npx = true;
    bool pnpm = true;
    bool yarn = true;
    bool pip = true;
    bool uv = true;
    bool gradle = true;
    // Tied in the same way to the age of "Gradle cache".
    Days gradle_min_age_days = 14;
    bool cocoapods = true;

    template <typename Self, typename Visit>
    static void fields(Self& s, Visit&& visit) {
        visit("xcode_derived_data", s.xcode_derived_data);
        visit("xcode_source_packages", s.xcode_source_packages);
        visit("xcode_source_packages_min_age_days", s.xcode_source_packages_min_age_days);
        visit("unavailable_simulators", s.unavailable_simulators);
        visit("cargo", s.cargo);
        visit("npm", s.npm);
        visit("npx", s.npx);
        visit("pnpm", s.pnpm);
        visit("yarn", s.yarn);
        visit("pip", s.pip);
        visit("uv", s.uv);
        visit("gradle", s.gradle);
        visit("gradle_min_age_days", s.gradle_min_age_days);
        visit("cocoapods", s.cocoapods);
    }
    bool operator==(const DevelopmentSettings&) const = default;
};

// coreml is the one box here that changes the engine's arguments; the others are only loaded and
// saved.
struct AiSettings {
    bool huggingface = true;
    bool torch = true;
    bool whisper = true;
    bool clip = true;
    bool coreml = true;
    bool codex_runtimes = true;
    bool selenium = true;
    bool openai_python = true;

    template <typename Self, typename Visit>
    static void fields(Self& s, Visit&& visit) {
        visit("huggingface", s.huggingface);
        visit("torch", s.torch);
        visit("whisper", s.whisper);
        visit("clip", s.clip);
        visit("coreml", s.coreml);
        visit("codex_runtimes", s.codex_runtimes);
        visit("selenium", s.selenium);
        visit("openai_python", s.openai_python);
    }
    bool operator==(const AiSettings&) const = default;
};

// `enabled` does not alter the other boxes, so their state survives switching the section off and
// on again.
struct HomebrewSettings {
    bool enabled = true;
    bool autoremove = true;
    // This box, `cache` and `temporary_builds` stand or fall together in a run: with one of them
    // off, "Homebrew cleanup" is skipped and none of the three is cleaned by it.
    bool old_versions = true;
    bool cache = true;
    bool temporary_builds = true;

    template <typename Self, typename Visit>
    static void fields(Self& s, Visit&& visit) {
        visit("enabled", s.enabled);
        visit("autoremove", s.autoremove);
        visit("old_versions", s.old_versions);
        visit("cache", s.cache);
        visit("temporary_builds", s.temporary_builds);
    }
    bool operator==(const HomebrewSettings&) const = default;
};

// The main switch and the four cleaning boxes each skip a category of their own when off.
// volumes_protected gives no argument in either state.
struct DockerSettings {
    bool enabled = true;
    bool build_cache = true;
    bool unused_images = true;
    bool stopped_containers = true;
    bool unused_networks = true;
    bool volumes_protected = true;

    template <typename Self, typename Visit>
    static void fields(Self& s, Visit&& visit) {
        visit("enabled", s.enabled);
        visit("build_cache", s.build_cache);
        visit("unused_images", s.unused_images);
        visit("stopped_containers", s.stopped_containers);
        visit("unused_networks", s.unused_networks);
        visit("volumes_protected", s.volumes_protected);
    }
    bool operator==(const DockerSettings&) const = default;
};

// No field of this section is turned into an engine argument.
struct PodmanSettings {
    bool enabled = true;
    bool cache = true;
    bool stale_machines = true;
    // A plain count with no upper bound of its own; the reader takes any whole number that fits in
    // Days.
    Days stale_machine_days = 90;

    template <typename Self, typename Visit>
    static void fields(Self& s, Visit&& visit) {
        visit("enabled", s.enabled);
        visit("cache", s.cache);
        visit("stale_machines", s.stale_machines);
        visit("stale_machine_days", s.stale_machine_days);
    }
    bool operator==(const PodmanSettings&) const = default;
};

// The first box decides whether backups are removed at all, the second whether they can be put
// back for a while.
struct MobileSettings {
    bool delete_all_local_backups = true;
    // Emptied device backups are held this long before they go, for undo.
    bool hold_backups = true;

    // The reader uses both the names and their number: an object may lack a named key, and an
    // array may be shorter by exactly this many values. A key added later has to be listed here
    // and visited last, or files without it are refused.
    static constexpr std::array<std::string_view, 1> later_keys{"hold_backups"};
    template <typename Self, typename Visit>
    static void fields(Self& s, Visit&& visit) {
        visit("delete_all_local_backups", s.delete_all_local_backups);
        visit("hold_backups", s.hold_backups);
    }
    bool operator==(const MobileSettings&) const = default;
};

// The first two boxes are read by the tray after a run: whether to look again for what can be
// freed, and whether to show what was freed.
struct BehaviorSettings {
    bool rescan_after_cleanup = true;
    bool show_reclaimed_space = true;
    bool write_log = true;
    // Days a run holds what it removes, for undo; 0 deletes at once.
    Days hold_for_undo_days = 0;

    // An array of three values is therefore accepted and leaves the hold at 0; one of four sets
    // it.
    static constexpr std::array<std::string_view, 1> later_keys{"hold_for_undo_days"};
    template <typename Self, typename Visit>
    static void fields(Self& s, Visit&& visit) {
        visit("rescan_after_cleanup", s.rescan_after_cleanup);
        visit("show_reclaimed_space", s.show_reclaimed_space);
        visit("write_log", s.write_log);
        visit("hold_for_undo_days", s.hold_for_undo_days);
    }
    bool operator==(const BehaviorSettings&) const = default;
};

// A record like its sections, but without later_keys: a file that lacks a whole section, such as
// "podman", is refused with a missing key.
struct Settings {
    MacOsSettings macos;
    BrowserSettings browsers;
    DevelopmentSettings development;
    AiSettings ai_ml;
    HomebrewSettings homebrew;
    DockerSettings docker;
    PodmanSettings podman;
    MobileSettings mobile;
    BehaviorSettings behavior;

    // These keys are the first part of the paths in error messages, as in "macos.logs". The array
    // form of the whole file takes the nine sections in this order.
    template <typename Self, typename Visit>
    static void fields(Self& s, Visit&& visit) {
        visit("macos", s.macos);
        visit("browsers", s.browsers);
        visit("development", s.development);
        visit("ai_ml", s.ai_ml);
        visit("homebrew", s.homebrew);
        visit("docker", s.docker);
        visit("podman", s.podman);
        visit("mobile", s.mobile);
        visit("behavior", s.behavior);
    }
    bool operator==(const Settings&) const = default;
};

// Value initialisation runs every member initialiser, so there is no second list of defaults to
// keep in step.
inline Settings default_settings() { return Settings{}; }

// The days the backups of iPhone / iPad are held when `hold_backups` is ticked.
inline constexpr Days backup_hold_days = 7;
// The longest hold the engine takes.
inline constexpr Days longest_hold_days = 365;

// The file's text: two-space indentation, declaration order, no final newline.
std::string to_text(const Settings& settings);

// The strict reader. The error says what is wrong and where.
Result<Settings> from_text(std::string_view text);

}  // namespace kuzo::tray::config::settings
