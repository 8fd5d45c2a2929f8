// The fixture of the end-to-end clean tests.

#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "e2e/engine_fixture.hpp"
#include "e2e/history_reader.hpp"
#include "support/platform.hpp"

namespace kuzo::test {

constexpr std::int64_t day = 86400;

class Clean : public EngineTest {
protected:
    fs::path history_file() const { return data_dir() / "history.sqlite3"; }
    fs::path latest_file() const { return data_dir() / "latest-result.json"; }
    HistoryReader history() { return HistoryReader(history_file()); }

    // An item inside a catalogue location, old enough for every location.
    fs::path old_item(const std::string& rel, std::uint64_t size) {
        const auto p = home() / rel;
        write_file(p, size);
        set_age(p, 30 * day);
        return p;
    }

    // Homebrew succeeds silently, Docker's daemon is down, no simctl.
    void quiet_tools() {
        tools().add_which({});
        tools().add_exit("docker", 1);
        tools().add_exit("brew", 0);
    }

    // The lines of a clean's report, without the note that the disk's free space moved for other
    // reasons: other programs here change it by more than these runs delete.
    static std::vector<std::string> report_lines(const std::string& text) {
        auto l = lines(text);
        std::erase(l, "  (the disk's free space also changed for other reasons)");
        return l;
    }

    // The fixed lines of the completion report (the disk figures vary between runs).
    void expect_completion(const std::vector<std::string>& tail, const std::string& deleted, std::uint64_t failures) {
        ASSERT_EQ(tail.size(), 8u);
        EXPECT_EQ(tail[0], "");
        EXPECT_EQ(tail[1], "KUZO CLEANER — COMPLETE");
        EXPECT_EQ(tail[2], separator());
        EXPECT_TRUE(is_size_figure(tail[3], "Free before              ")) << tail[3];
        EXPECT_TRUE(is_size_figure(tail[4], "Free after               ")) << tail[4];
        EXPECT_EQ(tail[5], "Direct deleted estimate  " + std::string(16 - deleted.size(), ' ') + deleted);
        EXPECT_TRUE(is_size_figure(tail[6], "Actually reclaimed       ")) << tail[6];
        const std::string n = std::to_string(failures);
        EXPECT_EQ(tail[7], "Failed/skipped            " + std::string(16 - n.size(), ' ') + n);
    }
};

}  // namespace kuzo::test
