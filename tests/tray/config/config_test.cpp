// The settings file: its exact layout, the strict reader, load and save.
// Needs no stand-in, so it builds and runs on every platform.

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
namespace {

namespace fs = std::filesystem;
using kuzo::test::make_dirs;
using kuzo::test::read_text;
using kuzo::test::write_text;
using nlohmann::ordered_json;
using settings::from_text;
using settings::to_text;
using ::kuzo::test::run_unprivileged;

// Runs `body` in a child that a blocking read cannot hang (ended after 20 s) and that a
// runaway allocation cannot take the machine's memory from (512 MiB of data; not under
// AddressSanitizer, whose shadow memory that limit would refuse).
std::string in_bounded_child(const std::function<std::string()>& body) {
    return kuzo::test::in_child(
        [&body] {
#if !defined(__SANITIZE_ADDRESS__)
            // Soft and hard limit are the same 536,870,912 bytes, so an unprivileged body cannot
            // raise it again. It is set inside the child, which leaves the test process with its
            // own limits for the tests that follow.
            const rlimit data{std::size_t{512} << 20, std::size_t{512} << 20};
            ::setrlimit(RLIMIT_DATA, &data);
#endif
            return body();
        },
        20);
}

// "" for settings, else the message and its causes.
std::string outcome(const Result<Settings>& loaded) {
    // The child hands back plain text, so a whole Result is flattened to one string that an
    // equality check can cover: "Parse /x <- a <- b" is the message followed by its causes in
    // order.
    if (loaded) return "";
    std::string text = loaded.error().message();
    for (const auto& cause : loaded.error().causes()) text += " <- " + cause;
    return text;
}

// The raw string opens directly with the brace and ends right after the last one, so the expected
// file has no final newline. Spacing matters beyond the byte comparison: the text edits below
// search for exact pieces such as a key, a colon and one space, and the "unterminated" case cuts
// one character, which must be the closing brace.
const std::string default_file = R"({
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
    "delete_all_local_backups": true
  },
  "behavior": {
    "rescan_after_cleanup": true,
    "show_reclaimed_space": true,
    "write_log": true
  }
})";

// The default document with `edit` applied, written compactly.
template <typename Edit>
std::string edited(Edit&& edit) {
    // ordered_json keeps keys in the order they were read, so cases that turn the root into an
    // array get the sections in file order. An object here holds one value per key, so duplicate
    // keys cannot be made this way; those cases edit the text instead.
    ordered_json doc = ordered_json::parse(default_file);
    edit(doc);
    return doc.dump();
}

// Replaces the first `from` in `text`.
std::string replaced_in(std::string text, const std::string& from, const std::string& to) {
    // A pattern that is not found fails the test and returns the text unchanged, so a case cannot
    // quietly run on the unedited defaults. Only the first match changes: "enabled" occurs in
    // three sections, and a bare search for it would hit homebrew.
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

std::string replaced(const std::string& from, const std::string& to) { return replaced_in(default_file, from, to); }

// The default file with volumes_protected off and the largest stale_machine_days.
std::string extreme_file() {
    // The two edits touch different keys, so their order does not matter. 18446744073709551615 is
    // 2^64 - 1, the largest value of the unsigned 64-bit day count.
    return replaced_in(replaced("\"volumes_protected\": true", "\"volumes_protected\": false"),
                       "\"stale_machine_days\": 90", "\"stale_machine_days\": 18446744073709551615");
}

TEST(SettingsFormat, DefaultsAreWrittenByteForByte) {
    EXPECT_EQ(to_text(settings::default_settings()), default_file);
    // 9 sections and 54 fields: 49 booleans and 5 day counts.
    int sections = 0, flags = 0, days = 0;
    const Settings defaults = settings::default_settings();
    // Each section type lists its own fields through a static `fields`, which calls back with a
    // name and a reference. The type deduced for `section` is a const reference, and std::decay_t
    // strips that so the static function can be named.
    Settings::fields(defaults, [&](const char*, const auto& section) {
        ++sections;
        std::decay_t<decltype(section)>::fields(section, [&](const char*, const auto& field) {
            // Whatever is not a bool counts as a day count, so a field of a third type would show
            // up as a wrong number of days. By section the booleans are 5 + 6 + 12 + 8 + 5 + 6 + 3
            // + 1 + 3 = 49, and the day counts are 2 in macos, 2 in development and 1 in podman.
            if constexpr (std::is_same_v<std::decay_t<decltype(field)>, bool>) {
                ++flags;
            } else {
                ++days;
            }
        });
    });
    EXPECT_EQ(sections, 9);
    EXPECT_EQ(flags, 49);
    EXPECT_EQ(days, 5);
}

TEST(SettingsFormat, WritesChangedValuesInPlace) {
    Settings s;
    s.docker.volumes_protected = false;
    // The largest value has no exact form in a double or a signed 64-bit integer, so a writer or
    // reader that passes through either one would fail the round trip below.
    s.podman.stale_machine_days = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(to_text(s), extreme_file());
    const auto back = from_text(to_text(s));
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_EQ(*back, s);
}

TEST(SettingsReader, RejectsWhatTheFormatDoesNotAllow) {
    struct Case {
        const char* name;
        std::string text;
        const char* reason;  // part of the cause
    };
    // Most rows break one rule and leave the rest of the document valid, so the reason found
    // points to that rule. Where several rules are broken the row also fixes which is reported:
    // the extra empty "mobile" section gives the duplicate key, not its missing field. Strings
    // that hold a NUL are built with an explicit length, because the constructor from a C string
    // would stop at that byte.
    const std::vector<Case> cases{
        {"empty file", "", "unexpected end of input"},
        {"only whitespace", " \n\t ", "unexpected end of input"},
        {"not JSON", "settings", "invalid literal"},
        {"trailing comma", replaced("\"write_log\": true", "\"write_log\": true,"), "unexpected '}'"},
        {"comment", "// settings\n" + default_file, "invalid literal"},
        {"missing field write_log", edited([](ordered_json& d) { d["behavior"].erase("write_log"); }),
         "missing key \"behavior.write_log\""},
        {"missing field in the first section", edited([](ordered_json& d) { d["macos"].erase("trash"); }),
         "missing key \"macos.trash\""},
        {"missing section", edited([](ordered_json& d) { d.erase("mobile"); }), "missing key \"mobile\""},
        {"empty object", "{}", "missing key \"macos\""},
        {"duplicate field", replaced("\"trash\": true,", "\"trash\": true, \"trash\": false,"),
         "duplicate key \"trash\""},
        {"duplicate field with the same value", replaced("\"trash\": true,", "\"trash\": true, \"trash\": true,"),
         "duplicate key \"trash\""},
        {"duplicate section", replaced("{\n  \"macos\"", "{\n  \"mobile\": {}, \"macos\""), "duplicate key \"mobile\""},
        {"duplicate inside an unknown key", replaced("{\n  \"macos\"", "{\"x\": {\"a\": 1, \"a\": 1}, \"macos\""),
         "duplicate key \"a\""},
        {"duplicate inside an unknown array",
         replaced("{\n  \"macos\"", "{\"x\": [1, {\"b\": {\"a\": 1, \"a\": 2}}], \"macos\""), "duplicate key \"a\""},
        {"duplicate unknown key", replaced("{\n  \"macos\"", "{\"x\": 1, \"x\": 2, \"macos\""), "duplicate key \"x\""},
        {"boolean as a number", replaced("\"trash\": true", "\"trash\": 1"), "not true or false"},
        {"boolean as a string", replaced("\"trash\": true", "\"trash\": \"true\""), "not true or false"},
        {"boolean as null", replaced("\"trash\": true", "\"trash\": null"), "not true or false"},
        {"negative day count", replaced("\"temporary_min_age_days\": 2", "\"temporary_min_age_days\": -1"),
         "not a whole number"},
        {"fractional day count", replaced("\"temporary_min_age_days\": 2", "\"temporary_min_age_days\": 2.5"),
         "not a whole number"},
        {"day count with a fraction of zero",
         replaced("\"temporary_min_age_days\": 2", "\"temporary_min_age_days\": 2.0"), "not a whole number"},
        {"day count with an exponent", replaced("\"temporary_min_age_days\": 2", "\"temporary_min_age_days\": 1e2"),
         "not a whole number"},
        {"day count past 2^64 - 1",
         replaced("\"temporary_min_age_days\": 2", "\"temporary_min_age_days\": 18446744073709551616"),
         "not a whole number"},
        {"day count as a string", replaced("\"temporary_min_age_days\": 2", "\"temporary_min_age_days\": \"2\""),
         "not a whole number"},
        {"day count as a boolean", replaced("\"temporary_min_age_days\": 2", "\"temporary_min_age_days\": true"),
         "not a whole number"},
        {"section as a boolean",
         replaced("\"mobile\": {\n    \"delete_all_local_backups\": true\n  }", "\"mobile\": true"),
         "\"mobile\" is not an object or an array"},
        {"section array one short",
         replaced("\"mobile\": {\n    \"delete_all_local_backups\": true\n  }", "\"mobile\": []"),
         "holds 0 values instead of 1"},
        {"section array one long",
         replaced("\"mobile\": {\n    \"delete_all_local_backups\": true\n  }", "\"mobile\": [true, true]"),
         "holds 2 values instead of 1"},
        {"section array with a wrong type", edited([](ordered_json& d) {
             // In array form the values go by position. Index 5 is logs_min_age_days, given as a
             // string here, and the message must still name the field although the text contains
             // no such key.
             d["macos"] = ordered_json::array({true, true, true, 2, true, "2", true});
         }),
         "\"macos.logs_min_age_days\" is not a whole number"},
        {"root array of eight sections", edited([](ordered_json& d) {
             // The values are gathered in file order and the last one, behavior, is dropped, which
             // leaves eight. `d` is replaced only after the loop, since the loop iterates over it.
             ordered_json list = ordered_json::array();
             for (const auto& [key, value] : d.items()) list.push_back(value);
             list.erase(list.size() - 1);
             d = list;
         }),
         "holds 8 values instead of 9"},
        {"root is a number", "1", "not an object or an array"},
        {"root is null", "null", "not an object or an array"},
        {"text after the root value", default_file + "x", "expected end of input"},
        {"second root value", default_file + "{}", "expected end of input"},
        {"NUL byte after the root value", default_file + std::string("\0x", 2), "NUL byte"},
        {"NUL byte before the root value", std::string("\0", 1) + default_file, "NUL byte"},
        {"byte-order mark", "\xEF\xBB\xBF" + default_file, "byte-order mark"},
        {"unterminated", default_file.substr(0, default_file.size() - 1), "unexpected end of input"},
    };
    for (const Case& c : cases) {
        // from_text puts the reason in the message itself. `load` moves that text into the causes
        // and puts the file's path in the message, which the SettingsStore tests check.
        const auto parsed = from_text(c.text);
        EXPECT_FALSE(parsed.has_value()) << c.name;
        if (!parsed) {
            EXPECT_NE(parsed.error().message().find(c.reason), std::string::npos)
                << c.name << ": " << parsed.error().message();
        }
    }
}

TEST(SettingsReader, AcceptsEveryFormTheFormatAllows) {
    Settings max_gradle;
    max_gradle.development.gradle_min_age_days = 18446744073709551615ULL;
    // Expected result of the root-array case, with values that differ from the defaults in an
    // object section (macos) and in an array section (docker). A reader that ignored either form
    // and kept the defaults would not match.
    Settings mixed;
    mixed.macos.trash = false;
    mixed.macos.logs_min_age_days = 0;
    mixed.docker.volumes_protected = false;
    const Settings defaults;

    struct Case {
        const char* name;
        std::string text;
        Settings expected;
    };
    const std::vector<Case> cases{
        {"as written", default_file, defaults},
        {"compact", ordered_json::parse(default_file).dump(), defaults},
        {"whitespace around every token", "\r\n\t " + ordered_json::parse(default_file).dump(4) + " \n\t\r\n",
         defaults},
        {"keys in another order", edited([](ordered_json& d) {
             // The keys are copied out first and then walked backwards, so "behavior" comes first
             // and "macos" last. Only the sections are reversed; the fields inside each one keep
             // their order.
             ordered_json reversed = ordered_json::object();
             std::vector<std::string> keys;
             for (const auto& [key, value] : d.items()) keys.push_back(key);
             for (auto k = keys.rbegin(); k != keys.rend(); ++k) reversed[*k] = d[*k];
             d = reversed;
         }),
         defaults},
        {"18446744073709551615",
         replaced("\"gradle_min_age_days\": 14", "\"gradle_min_age_days\": 18446744073709551615"), max_gradle},
        {"a section as an array", edited([](ordered_json& d) {
             // Index 0 is trash and index 5 is logs_min_age_days. Both differ from the defaults,
             // so values read into the wrong positions would not compare equal.
             d["macos"] = ordered_json::array({false, true, true, 2, true, 0, true});
         }),
         [] {
             Settings s;
             s.macos.trash = false;
             s.macos.logs_min_age_days = 0;
             return s;
         }()},
        {"the root as an array of objects and arrays", edited([](ordered_json& d) {
             // The edits by key must come before `d` becomes an array, because looking up a string
             // key in a JSON array throws. The last of docker's six values is volumes_protected,
             // so the array ends in false.
             d["macos"]["trash"] = false;
             d["macos"]["logs_min_age_days"] = 0;
             d["docker"] = ordered_json::array({true, true, true, true, true, false});
             ordered_json list = ordered_json::array();
             for (const auto& [key, value] : d.items()) list.push_back(value);
             d = list;
         }),
         mixed},
        {"unknown keys at every level", edited([](ordered_json& d) {
             // A braced list of pairs whose first item is a string becomes an object, so
             // ordered_json::array is spelled out where an array is wanted. The values mix
             // nesting, fractions, null and negative numbers: the type rules for known fields do
             // not apply to unknown ones.
             d["future"] = {{"nested", ordered_json::array({1, 2.5, nullptr, "x", {{"deep", {{"a", -1}}}}})}};
             d["macos"]["colour"] = "blue";
             d["macos"]["extra_days"] = -3.5;
             d["mobile"]["icloud"] = nullptr;
             d["behavior"]["list"] = ordered_json::array();
         }),
         defaults},
        {"the same unknown key in two objects", edited([](ordered_json& d) {
             // Duplicates are judged within one object. Here "x" stands in macos, in browsers and
             // at the root, once in each, so a reader with a single set of seen keys for the whole
             // document would wrongly refuse it.
             d["macos"]["x"] = 1;
             d["browsers"]["x"] = 1;
             d["x"] = 1;
         }),
         defaults},
        {"unknown keys inside an array form", edited([](ordered_json& d) {
             // Position picks the section in a root array, but an object at that position is still
             // read by key, so an extra key in it is skipped just as in the object form.
             d["mobile"]["extra"] = true;
             ordered_json list = ordered_json::array();
             for (const auto& [key, value] : d.items()) list.push_back(value);
             d = list;
         }),
         defaults},
        {"volumes_protected off", replaced("\"volumes_protected\": true", "\"volumes_protected\": false"),
         [] {
             Settings s;
             s.docker.volumes_protected = false;
             return s;
         }()},
    };
    for (const Case& c : cases) {
        const auto parsed = from_text(c.text);
        // ASSERT rather than EXPECT, since the next line dereferences the result. The first
        // refused case therefore ends the test and later rows do not run.
        ASSERT_TRUE(parsed.has_value()) << c.name << ": " << parsed.error().message();
        EXPECT_EQ(*parsed, c.expected) << c.name;
    }
}

class SettingsStore : public kuzo::test::TempHome {
protected:
    fs::path folder() const { return home() / "Library/Application Support/Kuzo-Cleaner"; }
    fs::path file() const { return folder() / "settings.json"; }

    // Names in the settings folder other than settings.json.
    std::vector<std::string> strays() const {
        std::vector<std::string> names;
        // The iterator throws when the folder does not exist, so call this only after the test or
        // a save has created it.
        for (const auto& entry : fs::directory_iterator(folder())) {
            if (entry.path().filename() != "settings.json") names.push_back(entry.path().filename());
        }
        return names;
    }
};

TEST_F(SettingsStore, ConfigDirIsUnderHome) {
    const auto dir = config_dir();
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(*dir, folder());
    EXPECT_FALSE(fs::exists(home() / "Library")) << "config_dir touches nothing";
}

TEST_F(SettingsStore, EmptyHomeFallsBackToTheAccountRecord) {
    ::setenv("HOME", "", 1);
    // With HOME set but empty, the folder must come from the user database. A reader that only
    // tested whether HOME is set would build a path relative to the working directory.
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    const auto dir = config_dir();
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(*dir, fs::path(account->pw_dir) / "Library/Application Support/Kuzo-Cleaner");
}

TEST_F(SettingsStore, AbsentFileCreatesTheFolderAndWritesTheDefaults) {
    // Not even Library is there, so the load below has to create every level of the path, not just
    // the last folder.
    ASSERT_FALSE(fs::exists(home() / "Library"));
    const auto first = load();
    ASSERT_TRUE(first.has_value()) << first.error().report();
    EXPECT_EQ(*first, settings::default_settings());
    EXPECT_EQ(read_text(file()), default_file);
    EXPECT_TRUE(strays().empty());

    // The second load finds the file the first one wrote, so this also shows that the written
    // defaults pass the strict reader.
    const auto second = load();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, *first);
}

// A run needs no settings file: where none can be written (a full disk), the defaults apply.
TEST_F(SettingsStore, ARunFollowsTheDefaultsWithoutWritingThem) {
    // The folder is there and writable, so a missing file afterwards means that load_for_run chose
    // not to write, not that writing failed.
    make_dirs(folder());
    const auto settings = load_for_run();
    ASSERT_TRUE(settings.has_value()) << settings.error().report();
    EXPECT_EQ(*settings, settings::default_settings());
    EXPECT_FALSE(fs::exists(file()));

    // A file that is there is read as `load` reads it, errors and all.
    write_text(file(), "{");
    const auto broken = load_for_run();
    ASSERT_FALSE(broken.has_value());
    EXPECT_TRUE(broken.error().message().starts_with("Parse ")) << broken.error().report();
}

TEST_F(SettingsStore, DanglingLinkCountsAsAbsent) {
    make_dirs(folder());
    // The link exists but its target does not, so a check that follows links reports no file.
    // Saving must replace the link itself: had it written through the link, the path would still
    // be a symlink and the defaults would sit in nowhere.json.
    fs::create_symlink(home() / "nowhere.json", file());
    const auto loaded = load();
    ASSERT_TRUE(loaded.has_value()) << loaded.error().report();
    EXPECT_FALSE(fs::is_symlink(file()));
    EXPECT_EQ(read_text(file()), default_file);
}

TEST_F(SettingsStore, ParseFailuresNameTheFileAndKeepItsCause) {
    make_dirs(folder());
    // One text for each kind of failure: no JSON at all, a key left out, and a value out of range.
    // All three must end in the same message, with the detail in exactly one cause.
    for (const std::string& text : {std::string(), edited([](ordered_json& d) { d["behavior"].erase("write_log"); }),
                                    replaced("\"temporary_min_age_days\": 2", "\"temporary_min_age_days\": -2")}) {
        write_text(file(), text);
        const auto loaded = load();
        ASSERT_FALSE(loaded.has_value());
        EXPECT_EQ(loaded.error().message(), "Parse " + file().string());
        EXPECT_EQ(loaded.error().causes().size(), 1u);
        EXPECT_EQ(read_text(file()), text) << "load never repairs the file";
    }
    write_text(file(), edited([](ordered_json& d) { d["behavior"].erase("write_log"); }));
    EXPECT_EQ(load().error().causes(), std::vector<std::string>{"missing key \"behavior.write_log\""});
}

TEST_F(SettingsStore, SpecialOrHugeFilesAreRefusedWithoutWaitingOrFlooding) {
    make_dirs(folder());
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> plant;
        // Empty marks the one file that is small enough to be read; its failure then comes from
        // the parser, and the loop builds a "Parse" message instead of a "Read" one.
        std::string cause;
    };
    const Case cases[] = {
        {"FIFO with no writer", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
        {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, "not a regular file"},
        {"sparse file one byte past the limit",
         [](const fs::path& p) {
             // Growing an empty file writes no data, and the added range reads back as zero bytes.
             // One byte over the limit must be refused for its size; exactly at the limit the file
             // is read, and its first byte is the NUL the parser reports at offset 0.
             write_text(p, "");
             fs::resize_file(p, settings_size_limit + 1);
         },
         "larger than 1 MiB"},
        {"sparse file at the limit (read, then refused as JSON)",
         [](const fs::path& p) {
             write_text(p, "");
             fs::resize_file(p, settings_size_limit);
         },
         ""},
    };
    for (const Case& c : cases) {
        // Removing a path that does not exist is no error, which covers the first round. For the
        // link to /dev/zero it removes the link and not the device.
        fs::remove(file());
        c.plant(file());
        const std::string expected = c.cause.empty() ? "Parse " + file().string() + " <- a NUL byte at offset 0"
                                                     : "Read " + file().string() + " <- " + c.cause;
        // Opening a FIFO for reading normally blocks until a writer appears, and /dev/zero never
        // ends, so each load runs where a hang or runaway read ends in a failed comparison instead
        // of a stuck test run.
        EXPECT_EQ(in_bounded_child([] { return outcome(load()); }), expected) << c.name;
    }
}

TEST_F(SettingsStore, HostileDocumentsCostLinearTimeAndBoundedMemory) {
    // Half a megabyte of empty objects in the root array: the old reader's duplicate-key check
    // rescanned the array at every closing brace, minutes of work for this file.
    make_dirs(folder());
    // The start is 3 bytes with one object, and each round adds 3 bytes and one object. The loop
    // ends at the first multiple of 3 that reaches 524,288, which is 524,289, so there are 524,289
    // / 3 = 174,763 objects. The file stays under the 1 MiB limit and gets as far as the parser.
    std::string objects = "[{}";
    while (objects.size() < (std::size_t{512} << 10)) objects += ",{}";
    write_text(file(), objects + "]");
    EXPECT_EQ(in_bounded_child([] { return outcome(load()); }),
              "Parse " + file().string() + " <- the root holds 174763 values instead of 9");

    // Nesting is bounded before anything is kept: 16 MiB of "[" once took 1.28 GB.
    EXPECT_EQ(in_bounded_child([] {
                  // Handed straight to from_text, because a file of this size would be refused by
                  // `load` before any parsing and would not test the nesting limit.
                  const auto parsed = from_text(std::string(std::size_t{16} << 20, '['));
                  return parsed ? std::string("accepted") : parsed.error().message();
              }),
              "nested deeper than 256 levels");
    // The root object is the first level: an unknown value may open 255 more.
    const auto nested = [](int levels) {
        return replaced("{\n  \"macos\"", "{\"x\": " + std::string(levels, '[') + std::string(levels, ']') + ", \"macos\"");
    };
    // 255 arrays plus the root object make exactly 256 levels, which is still allowed; one more
    // array makes 257.
    EXPECT_TRUE(from_text(nested(255)).has_value());
    EXPECT_EQ(from_text(nested(256)).error().message(), "nested deeper than 256 levels");
}

TEST_F(SettingsStore, ReadFailuresNameTheFileAndKeepItsCause) {
    // This creates a folder named settings.json, which gives a cause from the system, unlike the
    // FIFO and device cases with their "not a regular file".
    make_dirs(file());
    auto loaded = load();
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().message(), "Read " + file().string());
    EXPECT_EQ(loaded.error().causes(), std::vector<std::string>{"Is a directory (os error 21)"});

    fs::remove(file());
    // The byte 0xFF cannot occur in UTF-8. The failure is reported as "Read" and not "Parse", so
    // the encoding is checked before the text counts as JSON input.
    write_text(file(), replaced("\"macos\"", "\"mac\xFF\""));
    loaded = load();
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().message(), "Read " + file().string());
    EXPECT_EQ(loaded.error().causes().size(), 1u);
}

TEST_F(SettingsStore, SaveDropsUnknownKeysAndKeepsEveryValue) {
    make_dirs(folder());
    write_text(file(), edited([](ordered_json& d) {
                   // The unknown section must vanish on saving while both changed values survive,
                   // so the result has to equal extreme_file byte for byte, back in the standard
                   // layout although the input was compact.
                   d["future"] = {{"a", 1}};
                   d["docker"]["volumes_protected"] = false;
                   d["podman"]["stale_machine_days"] = 18446744073709551615ULL;
               }));
    const auto loaded = load();
    ASSERT_TRUE(loaded.has_value()) << loaded.error().report();
    ASSERT_TRUE(save(*loaded).has_value());
    EXPECT_EQ(read_text(file()), extreme_file());
}

TEST_F(SettingsStore, SaveLeavesNoTemporaryFileAndIgnoresAStaleOne) {
    make_dirs(folder());
    // A leftover with an obvious temporary name. Saving must neither trip over it nor delete it,
    // so it is the single stray expected afterwards.
    write_text(folder() / "settings.json.tmp", "garbage");
    Settings s;
    s.macos.trash = false;
    // Under mask 022 a file created with the usual 0666 would end up as 0644, so finding 0600
    // shows that save sets the mode itself. The outcome is kept in a bool so that the mask is
    // restored before an assertion can leave the test.
    const mode_t saved_umask = ::umask(022);
    const bool saved = save(s).has_value();
    ::umask(saved_umask);
    ASSERT_TRUE(saved);
    EXPECT_EQ(strays(), std::vector<std::string>{"settings.json.tmp"});
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    // The mask 07777 drops the file-type bits, which st_mode also carries, and keeps the
    // permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "private to the user";
    const auto loaded = load();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, s);
}

TEST_F(SettingsStore, FailedRenameRemovesTheTemporaryFile) {
    // A non-empty folder in place of settings.json cannot be replaced.
    make_dirs(file() / "inside");
    const auto saved = save(settings::default_settings());
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(saved.error().message().ends_with(")")) << saved.error().message();
    EXPECT_TRUE(saved.error().message().find("(os error ") != std::string::npos) << saved.error().message();
    // The streamed text is evaluated only when the check fails, and then the list has at least one
    // entry, so front() is not called on an empty vector.
    EXPECT_TRUE(strays().empty()) << strays().front();
    EXPECT_TRUE(fs::is_directory(file() / "inside"));
}

TEST_F(SettingsStore, FolderThatCannotBeCreatedIsAnOsError) {
    make_dirs(home() / "Library/Application Support");
    // A regular file takes the folder's name, so creating the folder fails with "File exists".
    // Looking for settings.json below a regular file finds nothing either, so `load` treats it as
    // absent, tries to save the defaults and returns the same error.
    write_text(folder(), "a file where the folder belongs");
    const auto saved = save(settings::default_settings());
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().message(), "File exists (os error 17)");
    EXPECT_EQ(load().error().message(), "File exists (os error 17)") << "an absent file is saved, and that fails";
}

TEST_F(SettingsStore, FailedSaveLeavesTheOldFileAsItWas) {
    Settings old;
    old.browsers.arc = false;
    // This save also creates the folder, and it must happen before the modes change: 0755 on the
    // home lets another user reach the folder, and 0555 on the folder stops that user from
    // creating files in it.
    ASSERT_TRUE(save(old).has_value());
    const std::string before = read_text(file());
    ::chmod(home().c_str(), 0755);
    ::chmod(folder().c_str(), 0555);

    // Root is not held back by permission bits, so the save has to run without privileges to fail.
    // The body returns an empty string when all went as expected, otherwise the text to report.
    EXPECT_CHILD_OK(run_unprivileged([]() -> std::string {
        const auto saved = save(settings::default_settings());
        if (saved) return "save succeeded in a folder it cannot write";
        if (saved.error().message() != "Permission denied (os error 13)") return saved.error().message();
        return "";
    }));
    EXPECT_EQ(read_text(file()), before);
    EXPECT_TRUE(strays().empty());
}

}  // namespace
}  // namespace kuzo::tray::config
