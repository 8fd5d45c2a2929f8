/*
 * Checks how the names given to --skip and --min-age become a Selection, and what the user reads
 * when one is not accepted. Each entry of the names table goes through Selection::parse under its
 * key, its key in capitals and its shown name, and the result is then asked what it skips. The
 * other tests pin the distance behind the "did you mean" hints and the wording of the errors.
 * Messages are compared as text, so a new table entry or a reworded message has to be changed here
 * too.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "plan/catalogue_table.hpp"
#include "plan/names.hpp"
#include "plan/selection.hpp"

namespace kuzo::plan {
namespace {

// Success comes back as "(accepted)", so a test that expects an error shows a readable difference
// when the input is let through.
std::string parse_error(std::vector<std::string> skip, std::vector<std::string> min_age) {
    const auto s = Selection::parse(skip, min_age);
    return s ? std::string("(accepted)") : s.error().message();
}

// A key and a name of one entry select the same thing, whatever the case.
TEST(Names, KeyAndNameSelectTheSame) {
    // 29 is the 19 category keys plus the 10 step keys written out in the error test below. The
    // check also keeps the loop from passing on an empty table.
    EXPECT_EQ(names_table.size(), 29u);
    for (const Named& n : names_table) {
        std::string upper_key(n.key);
        // toupper is undefined for negative values, hence the step through unsigned char.
        for (char& c : upper_key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::vector<std::vector<std::string>> spellings = {
            {std::string(n.key)}, {upper_key}, {std::string(n.name)}};
        for (const auto& skip : spellings) {
            const auto s = Selection::parse(skip, {});
            ASSERT_TRUE(s.has_value()) << skip[0] << ": " << s.error().message();
            if (n.category) {
                EXPECT_TRUE(s->skips(n.name)) << skip[0];
            } else {
                // n.steps is a bit mask and may cover several steps. Each step is checked both
                // ways: those in the mask must be skipped and the others must not.
                for (const Step step :
                     {Step::device_backups, Step::brew_autoremove, Step::brew_cleanup, Step::docker_build_cache,
                      Step::docker_images, Step::docker_containers, Step::docker_networks, Step::xcode_simulators}) {
                    EXPECT_EQ(s->skips(step), (n.steps & step_bit(step)) != 0) << skip[0];
                }
            }
        }
        if (n.category) {
            const auto s = Selection::parse({}, std::vector<std::string>{std::string(n.key) + "=9"});
            ASSERT_TRUE(s.has_value()) << n.key;
            // The age was given by key and is asked for by name. Passing 1 and expecting 9 shows
            // that the parsed value wins over the second argument.
            EXPECT_EQ(s->min_age(n.name, 1), 9u) << n.key;
        }
    }
}

TEST(Names, NearestNameIsASlipAway) {
    struct Case {
        const char* typed;
        bool categories_only;
        std::optional<std::string_view> nearest;
    } cases[] = {
        {"npmm", false, "npm"},
        {"gradel", false, "gradle"},       // two neighbours swapped: one edit
        {"Dokcer", false, "docker"},       // keys come before names of the same distance
        {"Homebrw", false, "Homebrew"},    // nearer to the name than to the key
        {"npm cach", false, "npm cache"},  // a name with its blank
        {"simulator", false, "simulators"},
        {"cache", false, "caches"},
        {"Nope", false, std::nullopt},  // two edits from "npx": too far for four letters
        {"xyzzy", false, std::nullopt},
        {"", false, std::nullopt},
        {"dockr", true, std::nullopt},  // --min-age: the steps are no candidates
        {"gradlee", true, "gradle"},
    };
    for (const auto& c : cases) EXPECT_EQ(nearest_name(c.typed, c.categories_only), c.nearest) << c.typed;
    // Against an empty string each letter costs one edit, so "abc" is 3 away. Case costs nothing,
    // which leaves "Dokcer" a single swap from "docker".
    EXPECT_EQ(edit_distance("", "abc"), 3u);
    EXPECT_EQ(edit_distance("Logs", "LOGS"), 0u);
}

TEST(Names, OnlyAnUnknownNameGetsTheList) {
    const std::string keys =
        "Keys: trash, caches, logs, crash-reports, appsupport, coreml, deriveddata, sourcepackages, cargo, "
        "cargo-src, cargo-git, npm, npx, pip, uv, yarn, pnpm, cocoapods, gradle";
    // Kept apart from the categories because only --skip accepts steps; the --min-age messages
    // must list the categories alone.
    const std::string steps =
        ", mobilesync, brew, brew-autoremove, brew-cleanup, docker, docker-cache, docker-images, "
        "docker-containers, docker-networks, simulators";
    EXPECT_EQ(parse_error({"npmm"}, {}),
              "--skip: unknown name \"npmm\"; did you mean \"npm\"?\n" + keys + steps +
                  "\nThe names the reports show (\"npm cache\", \"Docker images\") work too; "
                  "`kuzo-cleaner-engine catalogue` lists both.");
    EXPECT_EQ(parse_error({}, {"Lgos=3"}), "--min-age: unknown name \"Lgos\"; did you mean \"logs\"?\n" + keys +
                                               "\nThe names the reports show (\"npm cache\", \"Logs\") work too; "
                                               "`kuzo-cleaner-engine catalogue` lists both.");
    // A step's name is known but has no age, so the message gives that reason and no suggestion.
    EXPECT_TRUE(parse_error({}, {"Homebrew=3"})
                    .starts_with("--min-age: \"Homebrew\" has no minimum age: only "
                                 "categories have one\n" +
                                 keys + "\n"));
    // Nothing is close to "zzz", so the line ends right after the quoted name.
    EXPECT_TRUE(parse_error({"zzz"}, {}).starts_with("--skip: unknown name \"zzz\"\nKeys: trash, "));

    // The name was right: only what was wrong with the rest.
    EXPECT_EQ(parse_error({}, {"Logs=7d"}),
              "--min-age: \"Logs=7d\": DAYS must be a whole number from 0 to 18446744073709551615");
    EXPECT_EQ(parse_error({}, {"logs"}), "--min-age: expected NAME=DAYS, got \"logs\"");
    // The key and the name mean one category, so 3 and 4 conflict. Giving 3 twice, as in the next
    // check, is accepted.
    EXPECT_EQ(parse_error({}, {"logs=3", "Logs=4"}), "--min-age: \"Logs\" given twice with different values");
    EXPECT_EQ(parse_error({"npm", "NPM CACHE", "Docker"}, {"npm=3", "npm cache=3"}), "(accepted)");
}

}  // namespace
}  // namespace kuzo::plan
