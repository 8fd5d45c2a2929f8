// The settings file: its exact layout and the strict reader.
// Needs no stand-in, so it builds and runs on every platform.

#include "config_fixture.hpp"

namespace kuzo::tray::config {
namespace {

// The whole text is compared, so a changed key order, indent or default value fails here. The walk
// through `fields` then counts what the visitor reaches, which ties the struct's own field list to
// the same layout.
TEST(SettingsFormat, DefaultsAreWrittenByteForByte) {
    EXPECT_EQ(to_text(settings::default_settings()), default_file);
    // 9 sections and 56 fields: 50 booleans and 6 day counts.
    int sections = 0, flags = 0, days = 0;
    const Settings defaults = settings::default_settings();
    Settings::fields(defaults, [&](const char*, const auto& section) {
        ++sections;
        // `section` arrives as a const reference, so its type must be decayed before the static
        // `fields` can be named. The inner call then visits the fields of that one section.
        std::decay_t<decltype(section)>::fields(section, [&](const char*, const auto& field) {
            // The choice is made at compile time, and whatever is not a bool counts as a day
            // count. A field of a third type would therefore raise `days` and fail the check for
            // 6.
            if constexpr (std::is_same_v<std::decay_t<decltype(field)>, bool>) {
                ++flags;
            } else {
                ++days;
            }
        });
    });
    EXPECT_EQ(sections, 9);
    EXPECT_EQ(flags, 50);
    EXPECT_EQ(days, 6);
}

TEST(SettingsFormat, WritesChangedValuesInPlace) {
    Settings s;
    s.docker.volumes_protected = false;
    // The largest 64-bit value, 2^64 - 1 = 18446744073709551615, is past what a signed 64-bit
    // integer holds and past 2^53, up to which a double is exact. A writer or reader that went
    // through either would not give it back.
    s.podman.stale_machine_days = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(to_text(s), extreme_file());
    const auto back = from_text(to_text(s));
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_EQ(*back, s);
}

TEST(SettingsReader, RejectsWhatTheFormatDoesNotAllow) {
    struct Case {
        const char* name;
        // A std::string and not a C string, because two cases hold a NUL byte. Those are built
        // with an explicit length, as in `std::string("\0x", 2)`; without it the text would end at
        // the NUL and the case would test nothing.
        std::string text;
        const char* reason;  // part of the cause
    };
    // `edited` changes the parsed document, while `replaced` changes the text itself. Duplicate
    // keys need the second way, because a JSON object in memory holds one value per key, and so do
    // spellings such as 2.0 and 1e2, whose exact form is what the reader must refuse.
    const std::vector<Case> cases{
        {"empty file", "", "unexpected end of input"},
        {"only whitespace", " \n\t ", "unexpected end of input"},
        {"not JSON", "settings", "invalid literal"},
        {"trailing comma", replaced("\"hold_for_undo_days\": 0", "\"hold_for_undo_days\": 0,"), "unexpected '}'"},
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
        {"section as a boolean", edited([](ordered_json& d) { d["mobile"] = true; }),
         "\"mobile\" is not an object or an array"},
        {"section array short of more than the later keys",
         edited([](ordered_json& d) { d["mobile"] = ordered_json::array(); }), "holds 0 values instead of 2"},
        {"section array one long", edited([](ordered_json& d) {
             // The section has two keys, so a third value has no key to belong to. It is refused,
             // unlike an unknown key in the object form, which is ignored.
             d["mobile"] = ordered_json::array({true, true, true});
         }),
         "holds 3 values instead of 2"},
        {"later key of the wrong type", replaced("\"hold_for_undo_days\": 0", "\"hold_for_undo_days\": -7"),
         "\"behavior.hold_for_undo_days\" is not a whole number"},
        {"older file lacking a key it had", edited([](ordered_json& d) {
             // Both keys of the section are gone, but just one is an error. `hold_backups` came
             // later and takes its default; `delete_all_local_backups` was in older files too, so
             // its absence is reported.
             d["mobile"].erase("hold_backups");
             d["mobile"].erase("delete_all_local_backups");
         }),
         "missing key \"mobile.delete_all_local_backups\""},
        {"section array with a wrong type", edited([](ordered_json& d) {
             // Array values are matched to keys by position. The sixth value belongs to
             // `logs_min_age_days` and is the string "2", so the error names that key although the
             // array itself has no names.
             d["macos"] = ordered_json::array({true, true, true, 2, true, "2", true});
         }),
         "\"macos.logs_min_age_days\" is not a whole number"},
        {"root array of eight sections", edited([](ordered_json& d) {
             ordered_json list = ordered_json::array();
             // ordered_json iterates in the order of the file, so the list has the sections in the
             // positions the array form expects. A plain nlohmann::json would sort them by name.
             for (const auto& [key, value] : d.items()) list.push_back(value);
             // Removing the last section leaves 8 of 9 values. A short root array is refused by
             // its count, not filled with the defaults of the lacking section.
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
    // Failures here are EXPECTs, so one wrong case does not hide those after it. The error is read
    // only when parsing failed, because a successful result has none, and `reason` needs to be
    // just a part of the message.
    for (const Case& c : cases) {
        const auto parsed = from_text(c.text);
        EXPECT_FALSE(parsed.has_value()) << c.name;
        if (!parsed) {
            EXPECT_NE(parsed.error().message().find(c.reason), std::string::npos)
                << c.name << ": " << parsed.error().message();
        }
    }
}

// A file from before a later key fills the fields that come last, in the array form too.
TEST(SettingsFormat, LaterKeysAreTheLastOfTheirSection) {
    const Settings defaults;
    Settings::fields(defaults, [&](const char* section_key, const auto& section) {
        using Section = std::decay_t<decltype(section)>;
        std::vector<std::string_view> keys;
        // A string_view copies no characters, so `keys` relies on the names passed by `fields`
        // outliving the visit of the section.
        Section::fields(section, [&](const char* key, const auto&) { keys.emplace_back(key); });
        // Not every section needs to declare `later_keys`. The requires expression depends on the
        // lambda's template type, so a section without the member skips the block instead of
        // failing to compile.
        if constexpr (requires { Section::later_keys; }) {
            // This must come before the subtraction below: with more later keys than keys,
            // `keys.end() - size` would point before the start of the vector.
            ASSERT_LE(Section::later_keys.size(), keys.size()) << section_key;
            // A short array can only be read as lacking its tail. With keys a, b, c where b was
            // the later one, an old array of two values would be taken as a and b, and the value
            // of c would land in b.
            EXPECT_TRUE(std::equal(Section::later_keys.begin(), Section::later_keys.end(),
                                   keys.end() - static_cast<std::ptrdiff_t>(Section::later_keys.size())))
                << section_key;
        }
    });
}

TEST(SettingsReader, AcceptsEveryFormTheFormatAllows) {
    Settings max_gradle;
    max_gradle.development.gradle_min_age_days = 18446744073709551615ULL;
    // Expected result of the case that mixes both forms: `trash` and `logs_min_age_days` come from
    // an object, `volumes_protected` from an array, and the rest stays at the defaults.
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
             // Only the order of the sections is reversed; the keys inside each keep theirs. The
             // names are collected first and `d` is replaced last, because the copy still reads
             // its values from `d`.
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
             // By position, the first value sets `trash` to false and the sixth sets
             // `logs_min_age_days` to 0. The other five equal the defaults, so the expected
             // settings differ in those two fields alone.
             d["macos"] = ordered_json::array({false, true, true, 2, true, 0, true});
         }),
         [] {
             Settings s;
             s.macos.trash = false;
             s.macos.logs_min_age_days = 0;
             return s;
         }()},
        {"the root as an array of objects and arrays", edited([](ordered_json& d) {
             d["macos"]["trash"] = false;
             d["macos"]["logs_min_age_days"] = 0;
             // The sixth and last value is `volumes_protected`. This array sits inside the root
             // array beside sections still written as objects, so the reader has to choose the
             // form anew for each section.
             d["docker"] = ordered_json::array({true, true, true, true, true, false});
             ordered_json list = ordered_json::array();
             for (const auto& [key, value] : d.items()) list.push_back(value);
             d = list;
         }),
         mixed},
        {"unknown keys at every level", edited([](ordered_json& d) {
             // Unknown values are skipped without the checks known fields get: -1 and 2.5 would be
             // refused as day counts but pass here. `ordered_json::array` is spelled out because a
             // braced list of name and value pairs would become an object.
             d["future"] = {{"nested", ordered_json::array({1, 2.5, nullptr, "x", {{"deep", {{"a", -1}}}}})}};
             d["macos"]["colour"] = "blue";
             d["macos"]["extra_days"] = -3.5;
             d["mobile"]["icloud"] = nullptr;
             d["behavior"]["list"] = ordered_json::array();
         }),
         defaults},
        {"the same unknown key in two objects", edited([](ordered_json& d) {
             // Duplicates are judged within one object. The key "x" appears three times in the
             // text, but once each in `macos`, `browsers` and the root, so none of them repeats.
             d["macos"]["x"] = 1;
             d["browsers"]["x"] = 1;
             d["x"] = 1;
         }),
         defaults},
        {"unknown keys inside an array form", edited([](ordered_json& d) {
             // The section stays an object inside the root array, so its keys still have names and
             // the extra one can be told apart and ignored.
             d["mobile"]["extra"] = true;
             ordered_json list = ordered_json::array();
             for (const auto& [key, value] : d.items()) list.push_back(value);
             d = list;
         }),
         defaults},
        // Written before the hold for undo: its keys take their defaults, in either form.
        {"a file from before the hold for undo", file_before_hold(), defaults},
        {"sections from before the hold for undo as arrays", edited([](ordered_json& d) {
             // One value for two keys and three values for four: each array lacks exactly its
             // later key, so `hold_backups` and `hold_for_undo_days` take their defaults while the
             // values given still apply.
             d["mobile"] = ordered_json::array({false});
             d["behavior"] = ordered_json::array({true, false, true});
         }),
         [] {
             Settings s;
             s.mobile.delete_all_local_backups = false;
             s.behavior.show_reclaimed_space = false;
             return s;
         }()},
        {"the hold for undo set", edited([](ordered_json& d) {
             // With the later keys present, the given values win over the defaults, in the object
             // form here and as the fourth array value, 30, on the next line.
             d["mobile"]["hold_backups"] = false;
             d["behavior"] = ordered_json::array({true, true, true, 30});
         }),
         [] {
             Settings s;
             s.mobile.hold_backups = false;
             s.behavior.hold_for_undo_days = 30;
             return s;
         }()},
        {"volumes_protected off", replaced("\"volumes_protected\": true", "\"volumes_protected\": false"),
         [] {
             Settings s;
             s.docker.volumes_protected = false;
             return s;
         }()},
    };
    for (const Case& c : cases) {
        const auto parsed = from_text(c.text);
        // ASSERT ends the test at the first refused case, because the next line reads the settings
        // out of the result. The streamed text is evaluated only on failure, so `error()` is not
        // called on a successful parse.
        ASSERT_TRUE(parsed.has_value()) << c.name << ": " << parsed.error().message();
        EXPECT_EQ(*parsed, c.expected) << c.name;
    }
}

}  // namespace
}  // namespace kuzo::tray::config
