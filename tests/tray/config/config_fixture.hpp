// Helpers shared by the settings file tests: the default document and edits of it.

#pragma once

#include "tray/config/config.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/temp_home.hpp"
#include "tray/config/settings.hpp"

namespace kuzo::tray::config {

namespace fs = std::filesystem;
using kuzo::test::make_dirs;
using kuzo::test::read_text;
using ::kuzo::test::run_unprivileged;
using kuzo::test::write_text;
using nlohmann::ordered_json;
using settings::from_text;
using settings::to_text;

// The text edits below match this layout literally: `"trash": true` is found only with its one
// space after the colon. Changing the spacing here breaks the callers of replaced().
inline const std::string default_file = R"({
  "macos": {
    "trash": true,
    "application_caches": true,
    "temporary_files": true,
    "temporary_min_age_days": 2,
    "logs": true,
    "logs_min_age_days": 2,
    "crash_reports": true
  },
  "browsers": {
    "chrome": true,
    "opera": true,
    "firefox": true,
    "chromium": true,
    "brave": true,
    "arc": true
  },
  "development": {
    "xcode_derived_data": true,
    "xcode_source_packages": true,
    "xcode_source_packages_min_age_days": 7,
    "unavailable_simulators": true,
    "cargo": true,
    "npm": true,
    "npx": true,
    "pnpm": true,
    "yarn": true,
    "pip": true,
    "uv": true,
    "gradle": true,
    "gradle_min_age_days": 14,
    "cocoapods": true
  },
  "ai_ml": {
    "huggingface": true,
    "torch": true,
    "whisper": true,
    "clip": true,
    "coreml": true,
    "codex_runtimes": true,
    "selenium": true,
    "openai_python": true
  },
  "homebrew": {
    "enabled": true,
    "autoremove": true,
    "old_versions": true,
    "cache": true,
    "temporary_builds": true
  },
  "docker": {
    "enabled": true,
    "build_cache": true,
    "unused_images": true,
    "stopped_containers": true,
    "unused_networks": true,
    "volumes_protected": true
  },
  "podman": {
    "enabled": true,
    "cache": true,
    "stale_machines": true,
    "stale_machine_days": 90
  },
  "mobile": {
    "delete_all_local_backups": true,
    "hold_backups": true
  },
  "behavior": {
    "rescan_after_cleanup": true,
    "show_reclaimed_space": true,
    "write_log": true,
    "hold_for_undo_days": 0
  }
})";

// The default document with `edit` applied, written compactly.
template <typename Edit>
std::string edited(Edit&& edit) {
    // Parsed afresh on each call, so one test's edits do not reach another. The ordered type keeps
    // the keys in file order, where plain json would sort them by name.
    ordered_json doc = ordered_json::parse(default_file);
    edit(doc);
    // Without an indent argument dump() writes a single line with no space after colons, so a
    // search string taken from default_file, such as `"logs": true`, does not match this result.
    return doc.dump();
}

// The default file as written before the hold for undo: without "mobile.hold_backups" and
// "behavior.hold_for_undo_days".
inline std::string file_before_hold() {
    return edited([](ordered_json& d) {
        // Only the single key goes: "mobile" keeps delete_all_local_backups, and "behavior" keeps
        // its other three settings.
        d["mobile"].erase("hold_backups");
        d["behavior"].erase("hold_for_undo_days");
    });
}

// Replaces the first `from` in `text`.
inline std::string replaced_in(std::string text, const std::string& from, const std::string& to) {
    // Later matches stay as they are. `"enabled": true` stands in homebrew, docker and podman, so
    // replacing it in the default file changes homebrew alone; include a neighbouring key in
    // `from` to reach another.
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // A missing `from` has already failed the test; the check is still needed because replace()
    // throws when given npos as the position. The text then comes back unchanged.
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

inline std::string replaced(const std::string& from, const std::string& to) {
    return replaced_in(default_file, from, to);
}

// The default file with volumes_protected off and the largest stale_machine_days.
inline std::string extreme_file() {
    // The inner call's result is the outer call's input, so both edits land in one document and
    // the rest stays byte for byte. The number is 2^64 - 1, the most an unsigned 64-bit integer
    // holds; one more would not fit.
    return replaced_in(replaced("\"volumes_protected\": true", "\"volumes_protected\": false"),
                       "\"stale_machine_days\": 90", "\"stale_machine_days\": 18446744073709551615");
}
}  // namespace kuzo::tray::config
