/*
 * Runs the engine's catalogue command twice, once as a table and once as JSON, and checks the two
 * against each other. Fixed rows are compared character for character, so column widths and order
 * of the heading matter; the JSON is checked by counts, sample entries and keys.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "e2e/engine_fixture.hpp"

namespace kuzo::test {
namespace {

class Catalogue : public EngineTest {};

TEST_F(Catalogue, ListsEveryCategoryAndStepWithItsKey) {
    const auto r = engine({"catalogue"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto l = lines(r.out);
    // Stops the test here when output is short, since the next step takes iterators up to
    // l.begin() + 5.
    ASSERT_GE(l.size(), 36u) << r.out;
    const std::vector<std::string> head = {
        "KUZO CLEANER CATALOGUE",
        separator(),
        "KEY                NAME                  MIN AGE  OPTION  FOLDERS",
        "trash              Trash                  0 days  none    ~/.Trash",
        "caches             Application caches      1 day  none    ~/Library/Caches",
    };
    EXPECT_EQ(std::vector<std::string>(l.begin(), l.begin() + 5), head);
    // These rows may stand anywhere in the output; their order is not checked.
    for (const std::string line : {
             "uv                 uv cache               0 days  --dev   ~/Library/Caches/uv, ~/.cache/uv",
             "gradle             Gradle cache          14 days  --dev   ~/.gradle/caches",
             "mobilesync         iPhone / iPad               -  --max   ~/Library/Application "
             "Support/MobileSync/Backup",
             "",
             "OUTSIDE STEPS (--max)",
             "KEY                NAME                  COMMANDS",
             "brew               Homebrew              brew autoremove; brew cleanup --prune=all",
             "simulators         Xcode simulators      xcrun simctl shutdown all; xcrun simctl delete unavailable",
         }) {
        EXPECT_NE(std::ranges::find(l, line), l.end()) << line << "\n" << r.out;
    }

    // The same rows for a script; nothing on the disk is looked at.
    const auto json = engine({"catalogue", "--json"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    const auto doc = nlohmann::json::parse(json.out);
    ASSERT_EQ(doc["categories"].size(), 20u);
    ASSERT_EQ(doc["outside_steps"].size(), 9u);
    EXPECT_EQ(doc["categories"][14], nlohmann::json::parse(R"({"key":"uv","name":"uv cache",
        "folders":["~/Library/Caches/uv","~/.cache/uv"],"min_age_days":0,"option":"--dev"})"));
    EXPECT_EQ(doc["categories"][19]["min_age_days"], nullptr);
    // The table's word "none" is null for a script.
    EXPECT_EQ(doc["categories"][0]["option"], nullptr);
    for (const auto& c : doc["categories"]) {
        const std::string key = c["key"];
        // The added space keeps a key from matching a row whose longer key merely begins with it.
        EXPECT_TRUE(std::ranges::any_of(l, [&](const std::string& line) { return line.starts_with(key + " "); }))
            << key;
    }
    // Neither form of the command may create the data folder.
    EXPECT_FALSE(fs::exists(data_dir()));
}

}  // namespace
}  // namespace kuzo::test
