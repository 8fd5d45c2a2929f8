/*
 * Runs the same scan twice, once as text and once as JSON, and checks that both report the same
 * candidates and totals. The fixture's file names need escaping or are not valid UTF-8, and its
 * sizes differ so that a wrong sum shows. The comparison is made with and without --max, which
 * adds device backups and the state of outside tools. Bad option combinations must fail without
 * printing any JSON.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e/engine_fixture.hpp"

namespace kuzo::test {
namespace {

using nlohmann::json;

class ScanJson : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        write_file(home() / ".Trash/a", 1536);
        // The byte FF cannot occur in UTF-8, so the output carries U+FFFD in its place, the bytes
        // EF BF BD expected below.
        write_file(home() / ".Trash/bad\xFFname", 3);
        write_file(home() / ".Trash/quote\"back\\slash\ttab", 5);
        write_file(home() / "Library/Caches/x/y", 2048);
        // Application caches need an age of one day. The folder is aged after the file is written,
        // because adding a file renews the folder's time.
        set_age(home() / "Library/Caches/x", 2 * 86400);
        write_file(home() / "Library/Application Support/MobileSync/Backup/dev1/Manifest.db", 1024);
        // brew is left out, which is why Homebrew must be reported as not available.
        tools().add_which({"xcrun"});
        tools().add_exit("xcode-select", 0);
        tools().add("docker", "exit 0");
    }
};

// The same candidates, in the same order, and the same total as the text report.
TEST_F(ScanJson, AgreesWithTheTextReport) {
    for (const bool max : {false, true}) {
        // Both runs share this list, and --json is added after the text run, so the two differ in
        // nothing else.
        std::vector<std::string> args = {"scan", "--dev", "-v"};
        if (max) args.push_back("--max");
        const auto text = engine(args);
        args.push_back("--json");
        const auto r = engine(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        ASSERT_EQ(text.exit_code, 0) << text.err;
        EXPECT_EQ(r.err, "");
        // parse() throws on trailing text, so a stray message on standard output would fail the
        // test.
        const json doc = json::parse(r.out);  // one object and nothing else
        ASSERT_TRUE(doc.is_object());
        EXPECT_EQ(r.out.back(), '\n');

        // Each verbose line of the report, rebuilt from the JSON.
        std::string listed;
        for (const json& c : doc["candidates"]) {
            ASSERT_EQ(c.size(), 4u) << c;
            listed += c["category"].get<std::string>() + " " + c["path"].get<std::string>() + " " +
                      std::to_string(c["bytes"].get<std::uint64_t>()) + "\n";
        }
        const std::string h = home().string();
        // The order counts too: within Trash the sizes run 1536, 5, 3.
        EXPECT_EQ(listed, "Application caches " + h + "/Library/Caches/x 2048\n"
                          "Trash " + h + "/.Trash/a 1536\n"
                          "Trash " + h + "/.Trash/quote\"back\\slash\ttab 5\n"
                          "Trash " + h + "/.Trash/bad\xEF\xBF\xBDname 3\n");
        EXPECT_EQ(doc["candidates"][0]["min_age_days"], 1);
        EXPECT_EQ(doc["candidates"][1]["min_age_days"], 0);
        for (const json& c : doc["candidates"]) {
            EXPECT_NE(text.out.find("  " + c["category"].get<std::string>()), std::string::npos);
        }

        // 2048 + 1536 + 5 + 3 = 3592 bytes, or 3.51 KiB; the 1024 bytes of backup bring it to
        // 4616, or 4.51 KiB.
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
            // The four are candidates, total_bytes, disk_total and free_bytes; the keys about
            // backups and tools must be absent, not null.
            EXPECT_EQ(doc.size(), 4u) << doc;
        }
    }
    // A scan must leave no data folder behind, in either format.
    EXPECT_FALSE(fs::exists(data_dir()));
}

TEST_F(ScanJson, UsageErrorsPrintNoJson) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"scan", "--json", "--dry-run"},
                                                                  {"scan", "--json=no"}}) {
        const auto r = engine(args);
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
}  // namespace kuzo::test
