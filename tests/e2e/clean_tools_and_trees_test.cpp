/*
 * Checks the parts of a clean that reach past ordinary items: device backups and outside tools
 * under --max, nested locations, links, mounts and very deep trees. Stub programs stand in for the
 * tools and log their calls, so the tests can compare what was printed, what was called and what
 * was recorded. The last two tests depend on system facilities, bind mounts and descriptor limits,
 * rather than stubs.
 */
#include "e2e/clean_fixture.hpp"

namespace kuzo::test {
namespace {

// A failing tool is reported on stderr but is not a failed item: the steps after it still run and
// the run ends as completed.
TEST_F(Clean, MaxRunsTheDeviceBackupStepAndTheOutsideTools) {
    const auto backup = home() / "Library/Application Support/MobileSync/Backup";
    write_file(backup / "device/Manifest.db", 1024);
    // Homebrew is not installed; Docker's daemon answers; simctl fails.
    tools().add_which({"xcrun"});
    tools().add_exit("xcode-select", 0);
    tools().add("docker", "echo docker-output\nexit 0");
    tools().add_exit("xcrun", 1);

    // A hold of 0 removes the backups now; by default they would be held for undo, and the folder
    // would not be reported as removed.
    const auto r = engine({"clean", "--max", "--yes", "--hold", "0"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto l = report_lines(r.out);
    // Ten lines of plan before and eight of completion after; with fewer than 18 the range below
    // would run backwards.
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
    // Each command is tried on its own: the second brew and xcrun commands run although the first
    // failed, so each message appears twice.
    EXPECT_EQ(r.err,
              "brew: No such file or directory (os error 2)\n"
              "brew: No such file or directory (os error 2)\n"
              "xcrun exited with exit status: 1\n"
              "xcrun exited with exit status: 1\n");
    expect_completion({l.end() - 8, l.end()}, "1 KiB", 0);
    // The backup folder itself stays and only its content goes, which the history records as the
    // action "empty" though it counts as one deleted directory.
    EXPECT_TRUE(fs::is_directory(backup));
    EXPECT_TRUE(fs::is_empty(backup));
    // The probes come before the work they allow: docker info before the prunes, which and
    // xcode-select before simctl. The brew attempts are absent because no stub existed to log
    // them.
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

// Each step keeps its heading even when it has nothing to do, and a missing backup folder is
// neither an error nor an entry.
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
    // The link leads out of the backup folder, so following it would put elsewhere/keep at risk.
    make_symlink(home() / "elsewhere", backup / "a-link");
    quiet_tools();
    const auto r = engine({"clean", "--max", "--yes", "--hold", "0"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The refusal fails this one item; the engine still exits with 0, as asserted above, and the
    // history holds the error.
    EXPECT_EQ(r.err, "MobileSync skipped: symlink refused\n");
    EXPECT_TRUE(fs::exists(home() / "elsewhere/keep"));
    auto h = history();
    EXPECT_EQ(h.runs()[0].status, "completed_with_errors");
    ASSERT_EQ(h.entries().size(), 1u);
    EXPECT_EQ(h.entries()[0].result, "error");
    EXPECT_EQ(h.entries()[0].error, "symlink refused");
    EXPECT_EQ(h.entries()[0].bytes_reclaimed, 0);
}

TEST_F(Clean, NestedCacheIsCleanedAsItsOwnCategoryAndCountedOnce) {
    // pip's cache lies in "Application caches" and is a location of its own under --max: its
    // items go as "pip cache", and the folder stays, as every location does.
    const auto pip = home() / "Library/Caches/pip";
    old_item("Library/Caches/pip/wheels/a.whl", 300);
    old_item("Library/Caches/pip/http/b", 200);
    // Folders are dated after their files are written, since creating an entry refreshes the time
    // of the folder that holds it.
    set_age(pip / "wheels", 30 * day);
    set_age(pip / "http", 30 * day);
    // pip is aged as well, so that its age alone would not keep it from being removed whole as an
    // application cache.
    set_age(pip, 30 * day);
    quiet_tools();

    const auto r = engine({"clean", "--max", "--yes", "-v"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // 300 + 200 = 500 bytes; counting the folder under both categories would give 1000.
    EXPECT_NE(r.out.find("Direct known                         500 B\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("REMOVED " + pip.string() + "\n"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_empty(pip));
    auto h = history();
    EXPECT_EQ(h.runs()[0].status, "completed");
    EXPECT_EQ(h.runs()[0].errors, 0);
    const auto entries = h.entries();
    // The two entries are wheels and http, the direct children of pip, not the files inside them.
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& e : entries) {
        EXPECT_EQ(e.category, "pip cache");
        EXPECT_EQ(e.result, "deleted");
    }
}

TEST_F(Clean, BrokenHistoryStopsBeforeAnythingIsDeleted) {
    const auto item = old_item(".Trash/t", 10);
    // A directory in the database's place cannot be opened as a database, so the history fails
    // before the first removal.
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
    // Only the first case passes both checks. In the others, either which finds no xcrun or
    // xcode-select fails or is missing.
    const Case cases[] = {
        {"developer tools selected", true, 0, true},
        {"only the xcrun stub", true, 2, false},
        {"no xcode-select at all", true, std::nullopt, false},
        {"no xcrun", false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that neither stubs nor logged calls carry over from the
        // one before.
        TempDir bin;
        StubTools stubs(bin.path());
        stubs.add_which(c.xcrun_found ? std::vector<std::string>{"xcrun"} : std::vector<std::string>{});
        // With no status given, no stub is written and the command is absent.
        if (c.xcode_select) stubs.add_exit("xcode-select", *c.xcode_select);
        // xcrun would succeed in every case, so whether it is called depends on the checks alone.
        stubs.add_exit("xcrun", 0);
        ProgramOptions o;
        o.env["HOME"] = home().string();
        o.env["PATH"] = stubs.path_env();

        // The scan must announce the same availability that the clean below acts on.
        const auto scan = run_engine({"scan", "--max"}, o);
        ASSERT_EQ(scan.exit_code, 0) << scan.err;
        EXPECT_NE(scan.out.find(c.present ? "Xcode/simctl              available\n"
                                          : "Xcode/simctl              unavailable\n"),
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
    // Both mount points must exist before anything can be mounted on them.
    make_dirs(app / "docsmnt");
    BindMount outer_mount(home() / "Documents", whole);
    // Where the system does not allow the mount, the test is skipped instead of failed.
    if (!outer_mount.mounted()) GTEST_SKIP() << outer_mount.why_not();
    BindMount inner_mount(home() / "Documents", app / "docsmnt");
    ASSERT_TRUE(inner_mount.mounted()) << inner_mount.why_not();
    // A bind mount shows the same folder, so this one call also ages both mount points. The time
    // of app was refreshed when docsmnt was created in it and is set last.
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
    // Only cache.db is measured; the 4000 + 3000 bytes in Documents, seen through the inner mount,
    // are left out.
    EXPECT_EQ(entries[0].bytes_before, 100);
    EXPECT_EQ(entries[0].result, "error");
}

// With few descriptors the walk narrows its window of open levels instead of skipping folders.
TEST_F(Clean, DeepTreeUnderTwentyDescriptors) {
    fs::path level = home() / ".Trash/deep";
    std::uint64_t total = 0;
    // A hundred folders, each holding the next, with 100 bytes apiece and 4 more at the bottom:
    // 10004 bytes in 101 levels, far more than 20 descriptors could keep open at once.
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
    // The shell lowers the limit for itself, then exec puts the engine in its place with that
    // limit. The engine's path arrives as $0 and its arguments as $@, quoted so that they pass
    // unchanged.
    const auto r =
        run_program("/bin/sh", {"-c", "ulimit -n 20 && exec \"$0\" \"$@\"", engine_path(), "clean", "--yes"}, o);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(home() / ".Trash/deep"));
    const auto entries = history().entries();
    ASSERT_EQ(entries.size(), 1u);
    // The full total shows that no level was skipped while measuring.
    EXPECT_EQ(entries[0].bytes_before, static_cast<std::int64_t>(total));
    EXPECT_EQ(entries[0].result, "deleted");
}

}  // namespace
}  // namespace kuzo::test
