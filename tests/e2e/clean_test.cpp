#include <algorithm>
#include <optional>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "e2e/engine_fixture.hpp"
#include "e2e/history_reader.hpp"
#include "support/platform.hpp"

namespace kuzo::test {
namespace {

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

TEST_F(Clean, NothingToCleanStillFinishesTheRun) {
    const auto r = engine({"clean", "--yes"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto l = lines(r.out);
    ASSERT_EQ(l.size(), 15u) << r.out;
    EXPECT_EQ(std::vector<std::string>(l.begin(), l.begin() + 7),
              (std::vector<std::string>{"KUZO CLEANER — CLEAN PLAN", separator(),
                                        "Regular                                0 B", separator(),
                                        "Direct known                           0 B", "", "===== FILE CLEANERS ====="}));
    expect_completion({l.begin() + 7, l.end()}, "0 B", 0);

    auto runs = history().runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].status, "completed");
    EXPECT_EQ(runs[0].mode, "standard");
    EXPECT_TRUE(runs[0].finished);
    EXPECT_EQ(runs[0].files_deleted + runs[0].dirs_deleted + runs[0].errors, 0);
    EXPECT_TRUE(read_text(latest_file()).starts_with("{\"categories\":[],\"dirs_deleted\":0,"));
    EXPECT_FALSE(fs::exists(data_dir() / "latest-result.tmp"));

    const auto result = engine({"result"});
    EXPECT_EQ(result.out, read_text(latest_file()) + "\n");
}

TEST_F(Clean, RemovesCandidatesAndRecordsEachItem) {
    const auto dir = old_item(".Trash/folder/inner.bin", 2048).parent_path();
    set_age(dir, 30 * day);
    const auto file = old_item("Library/Logs/app.log", 1024);

    const auto r = engine({"clean", "--yes", "-v", "--dev"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("===== FILE CLEANERS =====\nREMOVED " + dir.string() + "\nREMOVED " + file.string() + "\n"),
              std::string::npos)
        << r.out;
    const auto l = lines(r.out);
    expect_completion({l.end() - 8, l.end()}, "3 KiB", 0);
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::is_directory(home() / ".Trash"));  // the location itself stays

    auto h = history();
    const auto runs = h.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].status, "completed");
    EXPECT_EQ(runs[0].dirs_deleted, 1);
    EXPECT_EQ(runs[0].files_deleted, 1);
    EXPECT_EQ(runs[0].discovered_bytes, 3072);
    const auto entries = h.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].category, "Trash");
    EXPECT_EQ(entries[0].path, dir.string());
    EXPECT_EQ(entries[0].parent_path, (home() / ".Trash").string());
    EXPECT_EQ(entries[0].kind, "directory");
    EXPECT_EQ(entries[0].bytes_before, 2048);
    EXPECT_EQ(entries[0].bytes_reclaimed, 2048);
    EXPECT_EQ(entries[0].action, "delete");
    EXPECT_EQ(entries[0].rule, "age >= 0 days");
    EXPECT_EQ(entries[0].result, "deleted");
    EXPECT_EQ(entries[0].error, std::nullopt);
    EXPECT_EQ(entries[1].kind, "file");
    EXPECT_EQ(entries[1].rule, "age >= 2 days");
}

TEST_F(Clean, RefusedCandidateIsRecordedAsAnErrorAndTheRunGoesOn) {
    // Library/Caches leads into Documents: its items resolve into protected user data.
    const auto precious = old_item("Documents/cache-like/thesis.tex", 4096);
    set_age(precious.parent_path(), 30 * day);
    make_symlink(home() / "Documents", home() / "Library/Caches");
    const auto trash = old_item(".Trash/t", 10);

    const auto r = engine({"clean", "--yes"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto skipped = home() / "Library/Caches/cache-like";
    EXPECT_EQ(r.err, "SKIP " + skipped.string() + ": protected user data\n");
    EXPECT_TRUE(fs::exists(precious));
    EXPECT_FALSE(fs::exists(trash));
    const auto l = lines(r.out);
    expect_completion({l.end() - 8, l.end()}, "10 B", 1);

    auto h = history();
    EXPECT_EQ(h.runs()[0].status, "completed_with_errors");
    EXPECT_EQ(h.runs()[0].errors, 1);
    EXPECT_EQ(h.runs()[0].skipped, 1);
    const auto entries = h.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].result, "error");
    EXPECT_EQ(entries[0].bytes_before, 4096);
    EXPECT_EQ(entries[0].bytes_reclaimed, 0);
    EXPECT_EQ(entries[0].error, "protected user data");
    EXPECT_EQ(entries[1].result, "deleted");
}

TEST_F(Clean, OnlyAnExactYesContinues) {
    struct Case {
        std::optional<std::string> input;
        bool proceeds;
    } cases[] = {{"yes\n", false}, {"", false}, {"\n", false}, {"YESS\n", false}, {" YES \n", true}, {"YES", true}};
    for (const auto& c : cases) {
        const auto item = old_item(".Trash/t", 10);
        const auto r = engine({"clean"}, c.input);
        const std::string label = testing::PrintToString(c.input);
        ASSERT_EQ(r.exit_code, 0) << label << r.err;
        EXPECT_NE(r.out.find("\nType YES to continue: "), std::string::npos) << label;
        if (c.proceeds) {
            EXPECT_FALSE(fs::exists(item)) << label;
            EXPECT_NE(r.out.find("KUZO CLEANER — COMPLETE"), std::string::npos) << label;
        } else {
            EXPECT_TRUE(fs::exists(item)) << label;
            EXPECT_TRUE(r.out.ends_with("Type YES to continue: Cancelled.\n")) << label << r.out;
            EXPECT_EQ(history().runs().back().status, "running") << label;
        }
    }
    EXPECT_EQ(history().entries().size(), 2u);
}

TEST_F(Clean, DryRunListsAndTouchesNothing) {
    const auto item = old_item(".Trash/t", 1536);
    write_file(home() / "Library/Application Support/MobileSync/Backup/d/f", 2048);
    tools().add_which({"brew", "xcrun"});
    tools().add_exit("docker", 0);
    tools().add_exit("brew", 0);

    const auto r = engine({"clean", "--deep", "--max", "--dry-run"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto l = lines(r.out);
    ASSERT_EQ(l.size(), 16u) << r.out;
    const std::vector<std::string> listing(l.begin() + 9, l.end());
    EXPECT_EQ(listing, (std::vector<std::string>{
                           "Direct known                      3.50 KiB",
                           "",
                           "DRY RUN",
                           "DELETE      1.50 KiB  " + item.string(),
                           "DELETE         2 KiB  " + (home() / "Library/Application Support/MobileSync/Backup").string(),
                           "",
                           "External cleaners would also run in preview/managed mode.",
                       }));
    EXPECT_EQ(r.out.find("Type YES"), std::string::npos);
    EXPECT_TRUE(fs::exists(item));
    EXPECT_TRUE(tools().calls().empty());
    auto h = history();
    ASSERT_EQ(h.runs().size(), 1u);
    EXPECT_EQ(h.runs()[0].mode, "max");
    EXPECT_EQ(h.runs()[0].status, "running");
    EXPECT_TRUE(h.entries().empty());
    EXPECT_FALSE(fs::exists(latest_file()));
}

// Names from the Trash are shown escaped wherever they reach the terminal, and stored as they are.
TEST_F(Clean, HostileNamesCannotControlTheTerminal) {
    const std::vector<std::string> names = {"c\nREMOVED etc", "\x1B]52;c;aGk=\x07", "x\r\x1B[2J", "txt.\xE2\x80\xAEgpj"};
    for (const auto& n : names) old_item(".Trash/" + n, 10);
    const auto no_controls = [](const std::string& text) {
        for (const char ch : text) {
            const auto c = static_cast<unsigned char>(ch);
            if ((c < 0x20 && c != '\n') || c == 0x7F) return false;
        }
        return text.find("\xE2\x80\xAE") == std::string::npos;
    };
    const auto listed = [&](const std::string& out, const std::string& prefix) {
        std::size_t n = 0;
        for (const auto& l : lines(out)) n += l.starts_with(prefix);
        return n;
    };
    auto r = engine({"scan", "-v"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(no_controls(r.out)) << r.out;
    EXPECT_NE(r.out.find("/.Trash/c\\x0AREMOVED etc\n"), std::string::npos) << r.out;

    r = engine({"clean", "--dry-run"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(no_controls(r.out)) << r.out;
    EXPECT_EQ(listed(r.out, "DELETE "), names.size()) << r.out;

    quiet_tools();
    r = engine({"clean", "--yes", "-v"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(no_controls(r.out) && no_controls(r.err)) << r.out << r.err;
    EXPECT_EQ(listed(r.out, "REMOVED "), names.size()) << r.out;
    EXPECT_NE(r.out.find("REMOVED " + (home() / ".Trash/x\\x0D\\x1B[2J").string() + "\n"), std::string::npos) << r.out;

    std::vector<std::string> stored;
    for (const auto& e : history().entries()) stored.push_back(fs::path(e.path).filename().string());
    std::ranges::sort(stored);
    auto expected = names;
    std::ranges::sort(expected);
    EXPECT_EQ(stored, expected);
}

TEST_F(Clean, MaxRunsTheDeviceBackupStepAndTheOutsideTools) {
    const auto backup = home() / "Library/Application Support/MobileSync/Backup";
    write_file(backup / "device/Manifest.db", 1024);
    // Homebrew is not installed; Docker's daemon answers; simctl fails.
    tools().add_which({"xcrun"});
    tools().add_exit("xcode-select", 0);
    tools().add("docker", "echo docker-output\nexit 0");
    tools().add_exit("xcrun", 1);

    const auto r = engine({"clean", "--max", "--yes"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto l = lines(r.out);
    ASSERT_GE(l.size(), 18u);
    const std::vector<std::string> sections(l.begin() + 10, l.end() - 8);
    EXPECT_EQ(sections, (std::vector<std::string>{
                            "",
                            "===== FILE CLEANERS =====",
                            "",
                            "===== MOBILESYNC =====",
                            "Local iPhone/iPad backups removed.",
                            "",
                            "===== HOMEBREW =====",
                            "$ brew autoremove",
                            "$ brew cleanup --prune=all",
                            "",
                            "===== DOCKER =====",
                            "$ docker builder prune -af",
                            "docker-output",
                            "$ docker image prune -f",
                            "docker-output",
                            "$ docker container prune -f",
                            "docker-output",
                            "$ docker network prune -f",
                            "docker-output",
                            "Docker volumes preserved.",
                            "",
                            "===== XCODE =====",
                            "$ xcrun simctl shutdown all",
                            "$ xcrun simctl delete unavailable",
                        }))
        << r.out;
    EXPECT_EQ(r.err, "brew: No such file or directory (os error 2)\n"
                     "brew: No such file or directory (os error 2)\n"
                     "xcrun exited with exit status: 1\n"
                     "xcrun exited with exit status: 1\n");
    expect_completion({l.end() - 8, l.end()}, "1 KiB", 0);
    EXPECT_TRUE(fs::is_directory(backup));
    EXPECT_TRUE(fs::is_empty(backup));
    EXPECT_EQ(tools().calls(), (std::vector<std::string>{
                                   "docker info", "docker builder prune -af", "docker image prune -f",
                                   "docker container prune -f", "docker network prune -f", "which xcrun",
                                   "xcode-select -p", "xcrun simctl shutdown all", "xcrun simctl delete unavailable"}));

    auto h = history();
    EXPECT_EQ(h.runs()[0].status, "completed");
    EXPECT_EQ(h.runs()[0].dirs_deleted, 1);
    const auto entries = h.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].category, "iPhone / iPad");
    EXPECT_EQ(entries[0].action, "empty");
    EXPECT_EQ(entries[0].kind, "directory");
    EXPECT_EQ(entries[0].rule, "remove all local device backups");
    EXPECT_EQ(entries[0].bytes_reclaimed, 1024);
    EXPECT_EQ(entries[0].result, "deleted");
}

TEST_F(Clean, MaxWithDockerDownAndNoBackupFolder) {
    quiet_tools();
    const auto r = engine({"clean", "--max", "--yes"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("===== MOBILESYNC =====\n\n===== HOMEBREW =====\n$ brew autoremove\n$ brew cleanup "
                         "--prune=all\n\n===== DOCKER =====\nDocker daemon unavailable — skipped.\n\n===== XCODE "
                         "=====\n\nKUZO CLEANER — COMPLETE"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(history().entries().empty());
}

TEST_F(Clean, ABackupFolderHoldingALinkIsAFailedItem) {
    const auto backup = home() / "Library/Application Support/MobileSync/Backup";
    write_file(home() / "elsewhere/keep", 5);
    make_symlink(home() / "elsewhere", backup / "a-link");
    quiet_tools();
    const auto r = engine({"clean", "--max", "--yes"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "MobileSync skipped: symlink refused\n");
    EXPECT_TRUE(fs::exists(home() / "elsewhere/keep"));
    auto h = history();
    EXPECT_EQ(h.runs()[0].status, "completed_with_errors");
    ASSERT_EQ(h.entries().size(), 1u);
    EXPECT_EQ(h.entries()[0].result, "error");
    EXPECT_EQ(h.entries()[0].error, "symlink refused");
    EXPECT_EQ(h.entries()[0].bytes_reclaimed, 0);
}

TEST_F(Clean, NestedCacheGoesWithItsParentWithoutErrors) {
    // pip's cache is both an "Application caches" entry and a location of its own under --max.
    const auto pip = home() / "Library/Caches/pip";
    old_item("Library/Caches/pip/wheels/a.whl", 300);
    old_item("Library/Caches/pip/http/b", 200);
    set_age(pip / "wheels", 30 * day);
    set_age(pip / "http", 30 * day);
    set_age(pip, 30 * day);
    quiet_tools();

    const auto r = engine({"clean", "--max", "--yes", "-v"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Direct known                        1000 B\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("REMOVED " + pip.string() + "\n\n===== MOBILESYNC"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(pip));
    auto h = history();
    EXPECT_EQ(h.runs()[0].status, "completed");
    EXPECT_EQ(h.runs()[0].errors, 0);
    const auto entries = h.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].category, "Application caches");
    EXPECT_EQ(entries[0].result, "deleted");
}

TEST_F(Clean, BrokenHistoryStopsBeforeAnythingIsDeleted) {
    const auto item = old_item(".Trash/t", 10);
    make_dirs(history_file());
    const auto r = engine({"clean", "--yes"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.starts_with("Error: ")) << r.err;
    EXPECT_TRUE(fs::exists(item));
}

// Every Mac has an xcrun stub; without the developer tools it asks to install them. Only a
// successful `xcode-select -p` means the simulators can be cleaned.
TEST_F(Clean, SimulatorsOnlyWhenTheDeveloperToolsAreSelected) {
    struct Case {
        const char* name;
        bool xcrun_found;
        std::optional<int> xcode_select;  // exit status; none: not installed
        bool present;
    };
    const Case cases[] = {
        {"developer tools selected", true, 0, true},
        {"only the xcrun stub", true, 2, false},
        {"no xcode-select at all", true, std::nullopt, false},
        {"no xcrun", false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir bin;
        StubTools stubs(bin.path());
        stubs.add_which(c.xcrun_found ? std::vector<std::string>{"xcrun"} : std::vector<std::string>{});
        if (c.xcode_select) stubs.add_exit("xcode-select", *c.xcode_select);
        stubs.add_exit("xcrun", 0);
        ProgramOptions o;
        o.env["HOME"] = home().string();
        o.env["PATH"] = stubs.path_env();

        const auto scan = run_engine({"scan", "--max"}, o);
        ASSERT_EQ(scan.exit_code, 0) << scan.err;
        EXPECT_NE(scan.out.find(c.present ? "Xcode/simctl              available\n" : "Xcode/simctl              unavailable\n"),
                  std::string::npos)
            << scan.out;
        const auto clean = run_engine({"clean", "--max", "--yes"}, o);
        ASSERT_EQ(clean.exit_code, 0) << clean.err;
        const auto calls = stubs.calls();
        const bool simctl_ran = std::find(calls.begin(), calls.end(), "xcrun simctl shutdown all") != calls.end();
        EXPECT_EQ(simctl_ran, c.present);
        EXPECT_EQ(clean.out.find("$ xcrun") != std::string::npos, c.present) << clean.out;
    }
}

// Documents bind-mounted into the caches, once as a cache entry of its own and once deeper
// inside one: neither is measured nor emptied, and the deeper one makes its entry fail.
TEST_F(Clean, AnotherFileSystemInsideACacheIsLeftAlone) {
    write_file(home() / "Documents/thesis.txt", 4000);
    write_file(home() / "Documents/notes/n1", 3000);
    const auto whole = home() / "Library/Caches/docsmnt";
    const auto app = home() / "Library/Caches/app";
    make_dirs(whole);
    old_item("Library/Caches/app/cache.db", 100);
    make_dirs(app / "docsmnt");
    BindMount outer_mount(home() / "Documents", whole);
    if (!outer_mount.mounted()) GTEST_SKIP() << outer_mount.why_not();
    BindMount inner_mount(home() / "Documents", app / "docsmnt");
    ASSERT_TRUE(inner_mount.mounted()) << inner_mount.why_not();
    set_age(home() / "Documents", 30 * day);
    set_age(app, 30 * day);

    const auto r = engine({"clean", "--yes"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "SKIP " + app.string() + ": Invalid cross-device link (os error 18)\n");
    EXPECT_TRUE(fs::exists(home() / "Documents/thesis.txt"));
    EXPECT_TRUE(fs::exists(home() / "Documents/notes/n1"));
    const auto entries = history().entries();
    ASSERT_EQ(entries.size(), 1u) << "the mount point itself measures nothing and is no candidate";
    EXPECT_EQ(entries[0].path, app.string());
    EXPECT_EQ(entries[0].bytes_before, 100);
    EXPECT_EQ(entries[0].result, "error");
}

// With few descriptors the walk narrows its window of open levels instead of skipping folders.
TEST_F(Clean, DeepTreeUnderTwentyDescriptors) {
    fs::path level = home() / ".Trash/deep";
    std::uint64_t total = 0;
    for (int i = 0; i < 100; ++i) {
        write_file(level / "data", 100);
        total += 100;
        level /= "next";
    }
    write_file(level / "end", 4);
    total += 4;
    ProgramOptions o;
    o.env["HOME"] = home().string();
    o.env["PATH"] = "/usr/bin:/bin";
    // Too few descriptors to share between threads: the engine must fall back to one.
    o.env["KUZO_THREADS"] = "4";
    const auto r = run_program("/bin/sh", {"-c", "ulimit -n 20 && exec \"$0\" \"$@\"", engine_path(), "clean", "--yes"}, o);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(home() / ".Trash/deep"));
    const auto entries = history().entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].bytes_before, static_cast<std::int64_t>(total));
    EXPECT_EQ(entries[0].result, "deleted");
}

}  // namespace
}  // namespace kuzo::test
