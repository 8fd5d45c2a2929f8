/*
 * Runs the engine with --json and compares what it prints with the text report, with fixed
 * expected values and with the bytes of the file names on disk. The fixture lays out files whose
 * sizes and names the tests rely on, and stub tools for the --max checks. A scan is expected to
 * leave no data folder behind, and a usage error to print nothing on stdout.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "e2e/base64_decode.hpp"
#include "e2e/engine_fixture.hpp"

namespace kuzo::test {
namespace {

using nlohmann::json;

class ScanJson : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        write_file(home() / ".Trash/a", 1536);
        // The byte FF never occurs in valid UTF-8, so this candidate must carry path_base64.
        write_file(home() / ".Trash/bad\xFFname", 3);
        write_file(home() / ".Trash/quote\"back\\slash\ttab", 5);
        write_file(home() / "Library/Caches/x/y", 2048);
        // Set after the write, because creating y gives the folder x a new modification time. Two
        // days is enough for the one-day minimum checked below.
        set_age(home() / "Library/Caches/x", 2 * 86400);
        write_file(home() / "Library/Application Support/MobileSync/Backup/dev1/Manifest.db", 1024);
        // Only xcrun is made known to which; brew is not, so a --max scan reports Homebrew as not
        // installed.
        tools().add_which({"xcrun"});
        tools().add_exit("xcode-select", 0);
        tools().add("docker", "exit 0");
    }
};

// The same candidates, in the same order, and the same total as the text report.
TEST_F(ScanJson, AgreesWithTheTextReport) {
    for (const bool max : {false, true}) {
        std::vector<std::string> args = {"scan", "--dev", "-v"};
        if (max) args.push_back("--max");
        const auto text = engine(args);
        // Added after the text run, so the two runs differ in nothing but --json.
        args.push_back("--json");
        const auto r = engine(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        ASSERT_EQ(text.exit_code, 0) << text.err;
        EXPECT_EQ(r.err, "");
        const json doc = json::parse(r.out);  // one object and nothing else
        ASSERT_TRUE(doc.is_object());
        EXPECT_EQ(r.out.back(), '\n');

        // Each verbose line of the report, rebuilt from the JSON.
        std::string listed;
        for (const json& c : doc["candidates"]) {
            // The four usual keys are category, path, bytes and min_age_days.
            ASSERT_EQ(c.size(), c.contains("path_base64") ? 5u : 4u) << c;
            listed += c["category"].get<std::string>() + " " + c["path"].get<std::string>() + " " +
                      std::to_string(c["bytes"].get<std::uint64_t>()) + "\n";
        }
        const std::string h = home().string();
        // Sizes fall from 2048 to 3. By name, "bad" would come before "quote", so the order is not
        // alphabetical. The quote, backslash and tab must come back from the parser unchanged.
        EXPECT_EQ(listed, "Application caches " + h +
                              "/Library/Caches/x 2048\n"
                              "Trash " +
                              h +
                              "/.Trash/a 1536\n"
                              "Trash " +
                              h +
                              "/.Trash/quote\"back\\slash\ttab 5\n"
                              "Trash " +
                              h + "/.Trash/bad\xEF\xBF\xBDname 3\n");
        EXPECT_EQ(doc["candidates"][0]["min_age_days"], 1);
        EXPECT_EQ(doc["candidates"][1]["min_age_days"], 0);
        for (const json& c : doc["candidates"]) {
            EXPECT_NE(text.out.find("  " + c["category"].get<std::string>()), std::string::npos);
        }

        // 2048 + 1536 + 5 + 3 = 3592 bytes, or 3.51 KiB; --max adds the 1024 of the device backup,
        // giving 4616, or 4.51 KiB.
        EXPECT_EQ(doc["total_bytes"], max ? 4616u : 3592u);
        EXPECT_NE(text.out.find(max ? "Known direct total                4.51 KiB\n"
                                    : "Known direct total                3.51 KiB\n"),
                  std::string::npos)
            << text.out;
        EXPECT_GT(doc["disk_total"].get<std::uint64_t>(), 0u);
        EXPECT_LE(doc["free_bytes"].get<std::uint64_t>(), doc["disk_total"].get<std::uint64_t>());

        EXPECT_EQ(doc.contains("device_backup_bytes"), max);
        if (max) {
            EXPECT_EQ(doc["device_backup_bytes"], 1024);
            EXPECT_EQ(doc["homebrew_available"], false);
            EXPECT_EQ(doc["docker_available"], true);
            EXPECT_EQ(doc["simulators_available"], true);
            EXPECT_NE(text.out.find("Homebrew                  not installed"), std::string::npos);
            EXPECT_NE(text.out.find("Docker                    available"), std::string::npos);
        } else {
            // An exact count, so a key that belongs to --max cannot slip into a plain scan
            // unnoticed.
            EXPECT_EQ(doc.size(), 5u) << doc;
        }
    }
    EXPECT_FALSE(fs::exists(data_dir()));
}

// Names that are not UTF-8 all show as U+FFFD in "path"; their bytes are in "path_base64".
TEST_F(ScanJson, NamesThatAreNotUtf8KeepTheirBytes) {
    fs::remove_all(home() / ".Trash");
    fs::remove_all(home() / "Library");
    // The first three names all show as the same text in "path", though the third really contains
    // U+FFFD and is valid. The fourth is split because \xA4d would be read as one longer escape.
    const std::vector<std::string> names = {"bad\xFF", "bad\xFE", "bad\xEF\xBF\xBD",
                                            "b\xC3\xA4"
                                            "d",
                                            "\x80\x81\x82x"};
    for (const auto& name : names) write_file(home() / ".Trash" / name, 7);
    const auto r = engine({"scan", "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const json doc = json::parse(r.out);
    // As a set this would merge names that look alike, so it matches the expected five only if the
    // decoded bytes are used for the invalid ones.
    std::set<std::string> paths;
    for (const json& c : doc["candidates"]) {
        const std::string path = c["path"];
        if (!c.contains("path_base64")) {
            paths.insert(path);  // valid UTF-8: the path is the name
            continue;
        }
        EXPECT_TRUE(path.ends_with("\xEF\xBF\xBD") || path.ends_with("\xEF\xBF\xBDx")) << path;
        // Padded base64 comes in groups of four characters.
        EXPECT_EQ(c["path_base64"].get<std::string>().size() % 4, 0u);
        paths.insert(base64_decode(c["path_base64"]));
    }
    std::set<std::string> expected;
    for (const auto& name : names) expected.insert((home() / ".Trash" / name).string());
    EXPECT_EQ(paths, expected);
}

TEST_F(ScanJson, UsageErrorsPrintNoJson) {
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"scan", "--json", "--dry-run"}, {"scan", "--json=no"}}) {
        const auto r = engine(args);
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
}  // namespace kuzo::test
