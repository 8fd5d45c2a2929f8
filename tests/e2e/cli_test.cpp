/*
 * Runs the engine as a child process and checks what a user of the command line meets: exit
 * status, standard output, standard error and what is left on disk. Usage errors end with status
 * 2, failures while running with status 1. Many tests fill the fixture's home with files, set up
 * the outside programs through `tools()` and compare a report line by line or a message word for
 * word. Tests that need another account, home or output build their own options, and two run the
 * engine from a separate child so that its changed identity or mounts do not reach the test
 * process.
 */
#include <pwd.h>
#if defined(__linux__)
#include <sched.h>
#include <sys/mount.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/engine_fixture.hpp"
#include "support/child_process.hpp"

namespace kuzo::test {
namespace {

// Adds nothing to the fixture; it only gives these tests their suite name.
class Cli : public EngineTest {};

// Without Full Disk Access macOS refuses to list the Trash and the device backups (EPERM).
// Folders their owner may not read stand in for that (EACCES), so the engine runs as an
// account that permissions hold back. The report stays as if the folders were not there.
TEST_F(Cli, LocationsThatMayNotBeReadAreNamedOnStandardError) {
    // The scanned home is a folder below the fixture's home, so it can be handed to another
    // account as a whole while its parent keeps its owner and is merely opened to passers-by with
    // 0755.
    const fs::path h = home() / "user";
    const fs::path trash = h / ".Trash";
    const fs::path backup = h / "Library/Application Support/MobileSync/Backup";
    write_file(trash / "old", 100);
    write_file(h / "Library/Caches/app/data", 200);
    write_file(backup / "device/Manifest.db", 300);
    set_age(h / "Library/Caches/app", 30 * 86400);
    ::chmod(home().c_str(), 0755);
    // Root reads folders whatever their mode, so mode 0 would hide nothing. Run as root, the test
    // therefore gives the tree to `nobody`; any other account already owns what it wrote.
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr) GTEST_SKIP() << "no unprivileged account to run as";
        ASSERT_EQ(::lchown(h.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        // The iterator yields what lies below `h` but not `h` itself, hence the separate call
        // before the loop. `lchown` changes a link itself, not what it points to.
        for (const auto& e : fs::recursive_directory_iterator(h)) {
            ASSERT_EQ(::lchown(e.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        }
    }
    ::chmod(trash.c_str(), 0);
    ::chmod(backup.c_str(), 0);

    // The child hands back standard error, then a NUL, then standard output.
    const auto engine_as_owner = [&](std::vector<std::string> args) {
        // The child can hand back only one string, so both streams travel in it. A failed run
        // returns a text without the separator, which makes the search for NUL below fail and
        // print the reason.
        return run_unprivileged([&] {
            ProgramOptions o;
            o.env["HOME"] = h.string();
            o.env["PATH"] = "/nonexistent";
            const auto r = run_engine(args, o);
            if (r.exit_code != 0) return "exit " + std::to_string(r.exit_code) + ": " + r.err;
            return r.err + '\0' + r.out;
        });
    };
    // The whole line is expected, so a change in the engine's wording or in the error number has
    // to be made here too.
    const auto line = [](const fs::path& p) {
        return "Cannot read " + p.string() +
               ": Permission denied (os error 13). To clean it, give Full Disk Access to the app that runs "
               "kuzo-cleaner-engine: System Settings \u2192 Privacy & Security \u2192 Full Disk Access.\n";
    };
    // Leaves out the title, the rule and the three disk figures, since the disk may fill or empty
    // between two scans. `min` keeps a report of fewer than five lines from moving the iterator
    // past its end.
    const auto without_disk_figures = [](const std::string& report) {
        auto l = lines(report);
        return std::vector<std::string>(l.begin() + std::min<std::size_t>(5, l.size()), l.end());
    };

    // First run, with both folders shut. The child may answer with the skip mark instead of a
    // report.
    const std::string shut = engine_as_owner({"scan", "--max", "-v"});
    if (shut.starts_with(skip_mark)) GTEST_SKIP() << shut;
    const auto split = shut.find('\0');
    ASSERT_NE(split, std::string::npos) << shut;
    // Equality, not a search: both folders are named once, the Trash first, and nothing else is on
    // standard error.
    EXPECT_EQ(shut.substr(0, split), line(trash) + line(backup));

    // Second run, the yardstick for the first: the same home with the two folders gone.
    const std::string without_folders = [&] {
        ::chmod(trash.c_str(), 0700);
        ::chmod(backup.c_str(), 0700);
        // The modes are given back first because `remove_all` has to list a folder to empty it,
        // which mode 0 forbids to an owner who is not root.
        fs::remove_all(trash);
        fs::remove_all(backup);
        return engine_as_owner({"scan", "--max", "-v"});
    }();
    const auto split_without = without_folders.find('\0');
    ASSERT_NE(split_without, std::string::npos) << without_folders;
    EXPECT_EQ(without_folders.substr(0, split_without), "") << "missing folders are not reported";
    // `split + 1` steps over the NUL to standard output. Equal reports show that an unreadable
    // folder adds no line, size or count of its own.
    EXPECT_EQ(without_disk_figures(shut.substr(split + 1)),
              without_disk_figures(without_folders.substr(split_without + 1)));

    // `clean` says the same before it starts.
    ASSERT_EQ(::mkdir(trash.c_str(), 0), 0);
    // Mode 0 also shuts out the engine's account when root has just made the folder. The backup
    // folder is still gone, so the Trash is the first thing named. A run that fails would begin
    // with "exit", so this check also covers the exit status.
    const std::string cleaned = engine_as_owner({"clean", "--yes"});
    EXPECT_TRUE(cleaned.starts_with(line(trash))) << cleaned;
}

// Wrong options, commands and values are refused before any work: status 2, an empty standard
// output, and a message that names the culprit.
TEST_F(Cli, UsageErrorsExitWithStatusTwo) {
    // `expect_in_err` is a fragment of the message, not all of it. For "-v=1" it is "-=1", what is
    // left of the argument once the `v` is taken out.
    struct Case {
        std::vector<std::string> args;
        const char* expect_in_err;
    } cases[] = {
        {{}, "Usage"},  // no arguments: the help text on standard error
        {{"scan", "--dry-run"}, "--dry-run"},
        {{"scan", "--yes"}, "--yes"},
        {{"clean", "--bogus"}, "--bogus"},
        {{"result", "--max"}, "--max"},
        {{"vacuum"}, "'vacuum' is not a command"},
        {{"help", "vacuum"}, "vacuum"},
        // A flag takes no value, not even one that agrees with it.
        {{"scan", "--deep=true"}, "--deep"},
        {{"scan", "--dev=false"}, "--dev"},
        {{"scan", "--max="}, "--max"},
        {{"scan", "--verbose=1"}, "--verbose"},
        {{"scan", "-v=1"}, "-=1"},
        {{"clean", "--yes=no", "--dry-run"}, "--yes"},
        {{"clean", "--dry-run=yes", "--yes"}, "--dry-run"},
        {{"clean", "--deep={}", "--dry-run"}, "--deep"},
        {{"result", "--help=no"}, "--help"},
        {{"--version=1"}, "--version"},
    };
    for (const auto& c : cases) {
        const auto r = engine(c.args);
        EXPECT_EQ(r.exit_code, 2) << testing::PrintToString(c.args);
        EXPECT_EQ(r.out, "") << testing::PrintToString(c.args);
        EXPECT_NE(r.err.find(c.expect_in_err), std::string::npos) << r.err;
    }
    // Some of the cases are `clean` with `--yes`, so a missing data folder shows that parsing
    // failed before a run was started.
    EXPECT_FALSE(fs::exists(data_dir()));
}

// The message is the same with or without options after the unknown word, and the word itself is
// shown with control bytes written out.
TEST_F(Cli, UnknownCommandIsNamedAndTheCommandsListed) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"frobnicate"}, {"frobnicate", "--max"}, {"x\x1b"}}) {
        const auto r = engine(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        // The escape byte of the third case must come back as the four characters \x1B.
        const std::string shown = args[0] == "frobnicate" ? "frobnicate" : "x\\x1B";
        // The full text is compared, so adding, removing or reordering a command changes this list
        // as well.
        EXPECT_EQ(r.err, "error: '" + shown +
                             "' is not a command\nCommands: scan, clean, result, history, stats, keep, analyze, "
                             "held, undo, purge, catalogue, help\n"
                             "Run with --help for more information.\n");
    }
}

// A usage error quotes what was typed as text: no escape sequence reaches the terminal.
TEST_F(Cli, UsageErrorsShowWhatWasTypedAsText) {
    struct Case {
        std::vector<std::string> args;
        const char* shown;
    } cases[] = {
        {{"scan", "--skip", "\x1b[31mX"}, "--skip: unknown name \"\\x1B[31mX\""},
        {{"clean", "--min-age", "a\x1b[2J=1"}, "--min-age: unknown name \"a\\x1B[2J\""},
        {{"clean", "--min-age", "Logs=\x07"}, "\"Logs=\\x07\": DAYS must be a whole number"},
        {{"history", "\x1b]52;c;aGk=\x07"}, "got \"\\x1B]52;c;aGk=\\x07\""},
        {{"history", "--limit", "\r\x1b[2J"}, "got \"\\x0D\\x1B[2J\""},
        {{"help", "scan\x1b[2J"}, "'scan\\x1B[2J'"},
        {{"scan", "--bogus\x1b[2J"}, "--bogus\\x1B[2J"},
        {{"scan", "\xE2\x80\xAEx"}, "\\u202Ex"},
    };
    for (const auto& c : cases) {
        const auto r = engine(c.args);
        EXPECT_EQ(r.exit_code, 2) << testing::PrintToString(c.args);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err;
        // Looks at the raw bytes of the whole message, not just at the fragment. The cast matters
        // where `char` is signed: a byte from 0x80 up would be negative there and fail the
        // comparison with 0x20.
        for (const char ch : r.err) {
            const auto b = static_cast<unsigned char>(ch);
            EXPECT_TRUE(b >= 0x20 || b == '\n') << testing::PrintToString(c.args) << ": " << r.err;
        }
        // U+202E reverses the direction of the text after it. Its three bytes are all above 0x20,
        // so the loop above lets them through and they need a check of their own.
        EXPECT_EQ(r.err.find("\xE2\x80\xAE"), std::string::npos) << r.err;
    }
}

// Help that was asked for is a result, so it goes to standard output with status 0, unlike the
// help text shown for a call without arguments.
TEST_F(Cli, HelpAndVersionGoToStandardOutput) {
    auto r = engine({"--version"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "kuzo-cleaner 0.3.0\n");

    r = engine({"--help"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("Kuzo-Cleaner — aggressive but safe macOS cleaner"), std::string::npos);
    EXPECT_NE(r.out.find("Latest cleanup result for the macOS UI"), std::string::npos);

    r = engine({"help", "clean"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("Show actions without deleting"), std::string::npos);
    EXPECT_NE(r.out.find("Skip confirmation"), std::string::npos);

    r = engine({"scan", "--help"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("Full safe cleanup analysis"), std::string::npos);
    // `scan` must not offer what it refuses: `scan --dry-run` is one of the usage errors above.
    EXPECT_EQ(r.out.find("--dry-run"), std::string::npos);
}

// `help X` and `X --help` are two ways to the same screen, compared byte for byte.
TEST_F(Cli, HelpSubcommandPrintsTheScreensOfTheHelpOption) {
    // The empty topic compares plain `help` with `--help`, and the last one compares `help help`
    // with `help --help`.
    const std::vector<std::vector<std::string>> topics = {{}, {"scan"}, {"clean"}, {"result"}, {"help"}};
    for (const auto& topic : topics) {
        auto with_option = topic;
        with_option.push_back("--help");
        auto with_subcommand = topic;
        with_subcommand.insert(with_subcommand.begin(), "help");
        const auto expected = engine(with_option);
        const auto r = engine(with_subcommand);
        EXPECT_EQ(r.exit_code, 0) << testing::PrintToString(topic);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, expected.out) << testing::PrintToString(topic);
        EXPECT_NE(r.out.find("Usage: kuzo-cleaner"), std::string::npos) << r.out;
    }
}

// Whatever a command prints, a failure to write it is an error.
TEST_F(Cli, StandardOutputFailuresAreErrors) {
    // /dev/full is a Linux device that accepts being opened and fails each write with "No space
    // left on device", so the error arises at the write.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    tools().add_which({});
    tools().add_exit("docker", 1);
    tools().add_exit("brew", 0);
    const std::vector<std::vector<std::string>> commands = {
        {"scan"},          {"scan", "--max", "-v"}, {"result"},
        {"--help"},        {"--version"},           {"help"},
        {"help", "clean"}, {"clean", "--dry-run"},  {"clean", "--yes", "--max"},
    };
    // The options are built by hand because the output has to go to /dev/full. `clean --yes --max`
    // stands in the list for the check after the loop, which needs a recorded run.
    for (const auto& args : commands) {
        ProgramOptions o;
        o.env["HOME"] = home().string();
        o.env["PATH"] = tools().path_env();
        o.stdout_file = "/dev/full";
        const auto r = run_engine(args, o);
        EXPECT_EQ(r.exit_code, 1) << testing::PrintToString(args);
        EXPECT_EQ(r.err, "Error: write standard output\n\nCaused by:\n    No space left on device (os error 28)\n")
            << testing::PrintToString(args);
    }
    // The run itself finished and was recorded.
    const auto r = engine({"result"});
    // `clean` ended with status 1 only because its report could not be written. Asked again with a
    // working standard output, `result` must still show that run as completed.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("\"status\":\"completed\""), std::string::npos) << r.out;
}

TEST_F(Cli, ScanMaxVerboseReport) {
    write_file(home() / ".Trash/a", 1536);
    write_file(home() / "Library/Caches/x", 2048);
    set_age(home() / "Library/Caches/x", 2 * 86400);
    write_file(home() / "Library/Application Support/MobileSync/Backup/dev1/Manifest.db", 1024);
    // Gives each special cleaner another state: `which` finds brew, docker is there but fails, and
    // xcrun is not found.
    tools().add_which({"brew"});
    tools().add("docker", "exit 1");

    const auto r = engine({"scan", "--max", "-v"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto l = lines(r.out);
    // An assertion, since the lines below index into `l`: five of heading and disk figures, then
    // the 21 compared as a block.
    ASSERT_EQ(l.size(), 26u) << r.out;
    EXPECT_EQ(l[0], "KUZO CLEANER");
    EXPECT_EQ(l[1], separator());
    // Total, used and free space depend on the machine, so only the label and the form of the
    // figure are checked.
    EXPECT_TRUE(is_size_figure(l[2], "Total disk               ")) << l[2];
    EXPECT_TRUE(is_size_figure(l[3], "Used                     ")) << l[3];
    EXPECT_TRUE(is_size_figure(l[4], "Free                     ")) << l[4];
    const std::vector<std::string> rest(l.begin() + 5, l.end());
    const std::string h = home().string();
    EXPECT_EQ(rest, (std::vector<std::string>{
                        "",
                        "CLEANABLE",
                        "  Application caches                 2 KiB  1 item",
                        "  Trash                           1.50 KiB  1 item",
                        "Regular                           3.50 KiB",
                        "MobileSync backups                   1 KiB",
                        "",
                        "SPECIAL CLEANERS",
                        "Homebrew                  available",
                        "Docker                    daemon unavailable",
                        "Xcode/simctl              unavailable",
                        separator(),
                        "Known direct total                4.50 KiB",
                        "",
                        "Application caches",
                        "       2 KiB     2 days  " + h + "/Library/Caches/x",
                        "",
                        "Trash",
                        "    1.50 KiB     0 days  " + h + "/.Trash/a",
                        "",
                        "READ-ONLY MODE — nothing was deleted.",
                    }));
    // The probes in their order, and nothing besides: docker is asked directly with `info`, the
    // other two are looked up with `which`.
    EXPECT_EQ(tools().calls(), (std::vector<std::string>{"which brew", "docker info", "which xcrun"}));
    // A scan leaves neither a data folder nor a change in the Trash.
    EXPECT_FALSE(fs::exists(data_dir()));
    EXPECT_TRUE(fs::exists(home() / ".Trash/a"));
}

// All the tools would answer here, so an empty call list shows that probing depends on `--max` and
// not on what is installed.
TEST_F(Cli, ScanWithoutMaxProbesNothing) {
    tools().add_which({"brew", "xcrun"});
    tools().add("docker", "exit 0");
    const auto r = engine({"scan"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto l = lines(r.out);
    // With nothing to list, the report shrinks to 12 lines, without backups or special cleaners.
    ASSERT_EQ(l.size(), 12u) << r.out;
    EXPECT_EQ(l[7], "Regular                                0 B");
    EXPECT_EQ(l[8], separator());
    EXPECT_EQ(l[9], "Known direct total                     0 B");
    EXPECT_EQ(l[11], "READ-ONLY MODE — nothing was deleted.");
    EXPECT_EQ(r.out.find("MobileSync"), std::string::npos);
    EXPECT_TRUE(tools().calls().empty());
}

// A file name is any run of bytes. 0xFF never occurs in UTF-8, so it is printed as U+FFFD, the
// bytes EF BF BD, while the rest of the name stays as it is.
TEST_F(Cli, ScanShowsInvalidUtf8AsReplacementCharacters) {
    write_file(home() / ".Trash/bad\xFFname", 3);
    const auto r = engine({"scan", "-v"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("/.Trash/bad\xEF\xBF\xBDname\n"), std::string::npos) << r.out;
}

#if defined(__linux__)
// Gives this process, and the engines it starts, an account record whose home is `home`:
// a mount namespace of its own with a passwd file over /etc/passwd. As root, or else in a
// user namespace where the test is root; "" on success.
std::string give_account_home(const fs::path& home, const fs::path& scratch) {
    // Both ids are read before `unshare`: in a new user namespace without a map, `getuid` and
    // `getgid` return the overflow id instead.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    // Root needs only the mount namespace. Another account must make a user namespace along with
    // it to be allowed to mount, and the kernel grants that only to a process with a single
    // thread.
    if (::unshare(uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        return std::string(skip_mark) + " no mount namespace here";
    }
    if (uid != 0) {
        try {
            // An account without privileges may write `gid_map` only after `setgroups` is denied,
            // so this comes first. The maps "0 <id> 1" turn one id, the caller's own, into 0
            // inside the namespace.
            write_text("/proc/self/setgroups", "deny");
            write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n");
            write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n");
        } catch (const std::exception& e) {
            return std::string(skip_mark) + " cannot map the user here: " + e.what();
        }
    }
    const fs::path passwd = scratch / "passwd";
    // One record is enough: in both cases the engine runs as user 0, and the sixth field is the
    // home it finds there.
    write_text(passwd, "root:x:0:0:root:" + home.string() + ":/bin/sh\n");
    // Mounts are made private first. Otherwise the bind mount could spread from root's namespace
    // to the one it was copied from and cover the machine's real /etc/passwd.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0) {
        return std::string(skip_mark) + " cannot mount over /etc/passwd here";
    }
    return "";
}
#endif

// Read-only: a relative HOME falls back to the account's home folder, here one the test
// gives the account, so the real home of whoever runs the test is never scanned.
TEST_F(Cli, RelativeHomeCountsAsUnset) {
#if defined(__linux__)
    // Holds both candidates, each with a marker file: "home", which a relative HOME would reach
    // from the working folder, and "account", which the passwd record names.
    TempDir work;
    write_file(work.path() / "home/.Trash/relative-marker", 3);
    const fs::path account_home = work.path() / "account";
    write_file(account_home / ".Trash/account-marker", 5);
    ProgramOptions o;
    o.env["HOME"] = "home";
    o.env["PATH"] = tools().path_env();
    o.cwd = work.path().string();
    // Runs in a child because `unshare` and the mount cannot simply be undone; the test process
    // keeps its own view of /etc/passwd.
    EXPECT_CHILD_OK(in_child([&]() -> std::string {
        if (auto given = give_account_home(account_home, work.path()); !given.empty()) return given;
        const auto r = run_engine({"scan", "-v"}, o);
        if (r.exit_code != 0) return "scan failed: " + r.err;
        // Looks for the marker and also for a path printed in its relative form, which would
        // follow a blank in the report.
        if (r.out.find("relative-marker") != std::string::npos || r.out.find(" home/") != std::string::npos) {
            return "the relative HOME was scanned:\n" + r.out;
        }
        // Not scanning the relative folder is only half of it: a scan of nothing at all would pass
        // the check above.
        if (r.out.find(account_home.string() + "/.Trash/account-marker") == std::string::npos) {
            return "the account's home was not scanned:\n" + r.out;
        }
        return "";
    }));
    EXPECT_FALSE(fs::exists(work.path() / "home/Library"));
#else
    GTEST_SKIP() << "gives the account a home through Linux namespaces";
#endif
}

// `result` only reads: an empty home stays empty, and a data folder keeps exactly its files.
TEST_F(Cli, ResultOnlyReads) {
    // Before the first run there is no record to show. The answer is an empty JSON object with
    // status 0, and no folder is made for it.
    auto r = engine({"result"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "{}\n");
    EXPECT_TRUE(fs::is_empty(home()));

    tools().add_which({});
    tools().add_exit("docker", 1);
    ASSERT_EQ(engine({"clean", "--yes"}).exit_code, 0);
    // Taken away so that the comparison below would also notice `result` putting the file back.
    fs::remove(data_dir() / "space-reserve");
    // Sorted because a directory iterator promises no order.
    const auto listing = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(data_dir())) {
            // A reader of a write-ahead-log database leaves the log and its index as SQLite does.
            const std::string name = e.path().filename();
            if (!name.ends_with("-wal") && !name.ends_with("-shm")) names.push_back(name);
        }
        std::ranges::sort(names);
        return names;
    };
    const auto before = listing();
    r = engine({"result"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("\"id\":1,"), std::string::npos) << r.out;
    // `result` prints the stored file as it is and adds one line break.
    EXPECT_EQ(r.out, read_text(data_dir() / "latest-result.json") + "\n");
    EXPECT_EQ(listing(), before);
}

// A folder in the place of the database cannot be opened as one. Unlike a missing history, which
// gives "{}", this is a failure with status 1; the cause after the heading is left open.
TEST_F(Cli, ResultOfABrokenHistoryIsAnError) {
    make_dirs(data_dir() / "history.sqlite3");
    const auto r = engine({"result"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("Error: open " + (data_dir() / "history.sqlite3").string() + "\n\nCaused by:\n    "))
        << r.err;
}

}  // namespace
}  // namespace kuzo::test
