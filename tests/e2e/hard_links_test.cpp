// A file with several names (hard links) counts once in a run.

#include <nlohmann/json.hpp>

#include "e2e/clean_fixture.hpp"

namespace kuzo::test {
namespace {

using nlohmann::json;

constexpr std::int64_t mib = 1024 * 1024;

class HardLinks : public Clean {
protected:
    fs::path backup() const { return home() / "Library/Application Support/MobileSync/Backup"; }

    // Four names of one 1 MiB file in a Trash item; a fifth in a larger cache item, listed after
    // it; a sixth as a log file of its own; a seventh among the device backups.
    void build() {
        const fs::path file = home() / ".Trash/four/one";
        write_file(file, static_cast<std::uint64_t>(mib));
        make_dirs(home() / ".Trash/four/sub");
        for (const char* name : {"two", "sub/three", "sub/four"})
            fs::create_hard_link(file, home() / ".Trash/four" / name);
        write_file(home() / "Library/Caches/five/own", static_cast<std::uint64_t>(2 * mib));
        fs::create_hard_link(file, home() / "Library/Caches/five/five");
        make_dirs(home() / "Library/Logs");
        fs::create_hard_link(file, home() / "Library/Logs/six.log");
        write_file(backup() / "device/own", static_cast<std::uint64_t>(mib));
        fs::create_hard_link(file, backup() / "device/seven");
        for (const char* item : {".Trash/four", "Library/Caches/five", "Library/Logs/six.log"}) {
            set_age(home() / item, 30 * day);
        }
    }
};

// The file counts in the first item that holds a name of it, in listing order (the Trash comes
// before the caches), not in the largest. The log file, every byte of it counted already, is still
// an item to delete, of 0 bytes; the device backups count only their own file.
TEST_F(HardLinks, CountOnceInTheFirstItemListedWithAnyNumberOfThreads) {
    quiet_tools();
    const std::vector<std::pair<std::string, std::int64_t>> expected = {
        {home() / "Library/Caches/five", 2 * mib},
        {home() / ".Trash/four", mib},
        {home() / "Library/Logs/six.log", 0},
    };
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(numbered("threads: ", threads));
        use_threads(threads);
        build();

        const auto scan = engine({"scan", "--max", "--json"});
        ASSERT_EQ(scan.exit_code, 0) << scan.err;
        const json doc = json::parse(scan.out);
        std::vector<std::pair<std::string, std::int64_t>> listed;
        for (const json& c : doc["candidates"]) listed.emplace_back(c["path"], c["bytes"].get<std::int64_t>());
        EXPECT_EQ(listed, expected) << doc;
        EXPECT_EQ(doc["device_backup_bytes"], mib);
        EXPECT_EQ(doc["total_bytes"], 4 * mib);

        const std::size_t before = fs::exists(history_file()) ? history().entries().size() : 0;
        const auto clean = engine({"clean", "--max", "--yes", "-v", "--hold", "0"});
        ASSERT_EQ(clean.exit_code, 0) << clean.err;
        for (const auto& [path, bytes] : expected) {
            EXPECT_NE(clean.out.find("REMOVED " + path + "\n"), std::string::npos) << clean.out;
        }
        const auto l = report_lines(clean.out);
        expect_completion({l.end() - 8, l.end()}, "4 MiB", 0);

        auto h = history();
        EXPECT_EQ(h.runs().back().discovered_bytes, 4 * mib);
        const auto entries = h.entries();
        ASSERT_EQ(entries.size(), before + 4);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const EntryRow& e = entries[before + i];
            EXPECT_EQ(e.path, expected[i].first);
            EXPECT_EQ(e.bytes_before, expected[i].second) << e.path;
            EXPECT_EQ(e.bytes_reclaimed, expected[i].second) << e.path;
        }
        const EntryRow& emptied = entries.back();
        EXPECT_EQ(emptied.category, "iPhone / iPad");
        EXPECT_EQ(emptied.bytes_before, mib);
        EXPECT_EQ(emptied.bytes_reclaimed, mib);
        EXPECT_TRUE(fs::is_empty(home() / ".Trash"));
        EXPECT_TRUE(fs::is_empty(home() / "Library/Caches"));
        EXPECT_TRUE(fs::is_empty(home() / "Library/Logs"));
        EXPECT_TRUE(fs::is_empty(backup()));
    }
}

}  // namespace
}  // namespace kuzo::test
