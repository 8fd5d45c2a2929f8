// The engine's output and history must not depend on how many threads measure and remove.

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include <regex>

#include "e2e/engine_fixture.hpp"
#include "e2e/history_reader.hpp"

namespace kuzo::test {
namespace {

constexpr std::int64_t day = 86400;

// The search resumes behind the inserted text, so a replacement that itself contains `from` is not
// replaced again. `from` must not be empty: an empty text is found at each position and the loop
// would not end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Disk figures change while other programs run, and so does the note on them; everything else
// must be identical.
std::string without_disk_figures(const std::string& text) {
    // Only the figure behind the captured label goes. The line itself stays, so a line that
    // appears in just one of two outputs still makes them differ.
    static const std::regex figure(R"(^(Total disk|Used|Free|Free before|Free after|Actually reclaimed) .*$)",
                                   std::regex::multiline);
    // The pattern takes in the newline before the note, so removing it leaves no blank line that
    // the other output lacks.
    static const std::regex note(R"(\n  \(the disk's free space also changed for other reasons\))");
    return std::regex_replace(std::regex_replace(text, note, ""), figure, "$1");
}

// Call this once the tree is complete, since creating an entry renews the time of the folder
// around it. Links are skipped and the iterator does not descend into linked folders, so nothing
// outside `top` is aged. The iterator does not yield `top` itself, which is why it is set
// separately.
void age_everything(const fs::path& top) {
    for (const auto& e : fs::recursive_directory_iterator(top)) {
        if (!e.is_symlink()) set_age(e.path(), 30 * day);
    }
    set_age(top, 30 * day);
}

// Needs root. `lchown` changes a link itself and not its target, which matters for `link-out`: it
// leads to /usr. A failed ASSERT leaves only this helper, and the calling test goes on.
void own_as(const fs::path& top, uid_t uid, gid_t gid) {
    ASSERT_EQ(::lchown(top.c_str(), uid, gid), 0);
    for (const auto& e : fs::recursive_directory_iterator(top)) ASSERT_EQ(::lchown(e.path().c_str(), uid, gid), 0);
}

// A home with a large tree, hard links, a sparse file, links out, ties of equal size, pip nested
// inside Library/Caches, and two entries holding a folder their owner cannot read.
void build_home(const fs::path& h) {
    // Each of the four folders gets 40 files of 100 to 139 bytes, spread over three subfolders by
    // `f % 3`. That is 4780 bytes a folder and 19120 in all.
    const fs::path big = h / ".Trash/big";
    for (int d = 0; d < 4; ++d) {
        for (int f = 0; f < 40; ++f) {
            write_file(big / numbered("d", d) / numbered("s", f % 3) / numbered("f", f),
                       static_cast<std::uint64_t>(100 + f));
        }
    }
    // Two names for one 100-byte file, in different subfolders, so that different threads may come
    // upon them.
    fs::create_hard_link(big / "d0/s0/f0", big / "d1/hard-link");
    write_file(big / "sparse", 0);
    // Growing the empty file writes no data: its length becomes 67108864 bytes while it takes up
    // next to no disk space. The scan test expects the length to be counted.
    fs::resize_file(big / "sparse", 64ull << 20);
    make_symlink("/usr", big / "link-out");
    write_file(h / ".Trash/file.bin", 777);
    make_dirs(h / ".Trash/empty");
    // Once `shut` is closed, only the 300 bytes in `open` can be measured. The 900 bytes beside
    // them make a wrong reading show up in the total.
    write_file(h / ".Trash/locked/open/x", 300);
    write_file(h / ".Trash/locked/shut/y", 900);
    write_file(h / "Library/Caches/pip/wheels/a.whl", 300);
    write_file(h / "Library/Caches/pip/http/b", 200);
    // Five items of equal size: sorting by size alone would leave their order open, so a listing
    // that followed the order in which threads finish would differ between runs.
    for (int i = 0; i < 5; ++i) write_file(h / "Library/Caches" / numbered("tie", i) / "data", 1000);
    write_file(h / "Library/Caches/app/ok", 70);
    write_file(h / "Library/Caches/app/shut/z", 50);
    write_file(h / "Library/Logs/old.log", 4096);
    write_file(h / ".npm/_cacache/index/k", 2500);
    age_everything(h / ".Trash");
    age_everything(h / "Library");
    age_everything(h / ".npm");
}

// Permission errors are part of what these tests compare, so the engine has to run as an ordinary
// account even when the tests run as root. The homes are made below the fixture's home and handed
// to that account.
class Threads : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        const passwd* nobody = ::getpwnam("nobody");
        if (::geteuid() == 0 && nobody == nullptr) GTEST_SKIP() << "no unprivileged account to run as";
        // The ids are used only when the tests run as root. Any other user runs the engine as
        // itself and already owns what it creates.
        if (nobody != nullptr) {
            uid_ = nobody->pw_uid;
            gid_ = nobody->pw_gid;
        }
        ::chmod(home().c_str(), 0755);
    }

    // A fixture home in `name`, owned by the account the engine runs as, with two folders shut.
    fs::path make_home(const std::string& name) {
        // The order matters: building and ageing walk the whole tree, which an ordinary user can
        // no longer do once the two folders have mode 0. Shutting them therefore comes last.
        const fs::path h = home() / name;
        build_home(h);
        if (::geteuid() == 0) own_as(h, uid_, gid_);
        for (const char* shut : {".Trash/locked/shut", "Library/Caches/app/shut"}) ::chmod((h / shut).c_str(), 0);
        return h;
    }

    // Root is not held back by permissions, so root runs the engine as "nobody".
    ProgramRun engine_as_owner(const fs::path& h, int threads, std::vector<std::string> args) {
        // The PATH leads nowhere, so the engine finds no tool by name. `setpriv` is started by its
        // full path for the same reason.
        ProgramOptions o;
        o.env["HOME"] = h.string();
        o.env["PATH"] = "/nonexistent";
        o.env["KUZO_THREADS"] = std::to_string(threads);
        if (::geteuid() != 0) return run_engine(args, o);
        // These go in front of the engine's own arguments, giving `setpriv --reuid=… --regid=…
        // --clear-groups <engine> clean …`. Clearing the groups matters because root's
        // supplementary groups would otherwise stay with the process and could still grant access.
        args.insert(args.begin(), {"--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
                                   "--clear-groups", engine_path()});
        return run_program("/usr/bin/setpriv", args, o);
    }

    // For tests that run the engine with the fixture's own home. Those that give it a home further
    // down open that home's history by its path.
    HistoryReader history() { return HistoryReader(data_dir() / "history.sqlite3"); }

    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

// A scan removes nothing, so both runs can use the same home and their outputs can be compared
// without rewriting paths.
TEST_F(Threads, ScanReportIsTheSameWithOneAndFourThreads) {
    const fs::path h = make_home("one");
    const auto one = engine_as_owner(h, 1, {"scan", "--dev", "-v"});
    const auto four = engine_as_owner(h, 4, {"scan", "--dev", "-v"});
    ASSERT_EQ(one.exit_code, 0) << one.err;
    ASSERT_EQ(four.exit_code, 0) << four.err;
    // Folders that cannot be read are no reason for a message during a scan. The clean test below
    // expects a SKIP line for the same two items.
    EXPECT_EQ(one.err, "");
    EXPECT_EQ(four.err, "");
    EXPECT_EQ(without_disk_figures(four.out), without_disk_figures(one.out));
    // The fixture does what it claims: the shut folders were not read, the sparse file counts whole.
    EXPECT_TRUE(lists_item(one.out, "Trash", "300 B", h / ".Trash/locked")) << one.out;
    // 67108864 bytes of sparse file and 19120 bytes of small files make 67127984, which is 64.018
    // MiB and shown as 64.02. Counting the 100-byte hard link a second time would not change the
    // rounded figure.
    EXPECT_TRUE(lists_item(one.out, "Trash", "64.02 MiB", h / ".Trash/big")) << one.out;
    EXPECT_TRUE(lists_item(one.out, "Application caches", "1000 B", h / "Library/Caches/tie4")) << one.out;
}

// Cleaning uses up its tree, so each thread count gets an identical home of its own. The paths of
// the second are rewritten to those of the first before anything is compared.
TEST_F(Threads, CleanOutputAndHistoryAreTheSameWithOneAndFourThreads) {
    const fs::path one_home = make_home("one");
    const fs::path four_home = make_home("four");
    const auto one = engine_as_owner(one_home, 1, {"clean", "--dev", "--yes", "-v"});
    const auto four = engine_as_owner(four_home, 4, {"clean", "--dev", "--yes", "-v"});
    ASSERT_EQ(one.exit_code, 0) << one.err;
    ASSERT_EQ(four.exit_code, 0) << four.err;

    const auto same = [&](const std::string& text) { return replace_all(text, four_home.string(), one_home.string()); };
    EXPECT_EQ(without_disk_figures(same(four.out)), without_disk_figures(one.out));
    EXPECT_EQ(same(four.err), one.err);
    const std::string locked = (one_home / ".Trash/locked").string();
    const std::string app = (one_home / "Library/Caches/app").string();
    // The line names the whole item, not the shut folder inside it that caused the error.
    // `locked`, with 300 readable bytes, comes before `app` with 70, whichever thread finishes
    // first.
    EXPECT_EQ(one.err, "SKIP " + locked + ": Permission denied (os error 13)\nSKIP " + app +
                           ": Permission denied (os error 13)\n");

    auto runs_one = HistoryReader(one_home / "Library/Application Support/Kuzo-Cleaner/history.sqlite3").runs();
    auto runs_four = HistoryReader(four_home / "Library/Application Support/Kuzo-Cleaner/history.sqlite3").runs();
    ASSERT_EQ(runs_one.size(), 1u);
    ASSERT_EQ(runs_four.size(), 1u);
    // Refused items show in the recorded status but not in the exit code, which was asserted to be
    // 0 above.
    EXPECT_EQ(runs_four[0].status, "completed_with_errors");
    for (auto* r : {&runs_one[0], &runs_four[0]}) r->id = 0;
    EXPECT_EQ(std::tie(runs_four[0].mode, runs_four[0].status, runs_four[0].files_deleted, runs_four[0].dirs_deleted,
                       runs_four[0].skipped, runs_four[0].errors, runs_four[0].discovered_bytes),
              std::tie(runs_one[0].mode, runs_one[0].status, runs_one[0].files_deleted, runs_one[0].dirs_deleted,
                       runs_one[0].skipped, runs_one[0].errors, runs_one[0].discovered_bytes));

    const auto entries_one =
        HistoryReader(one_home / "Library/Application Support/Kuzo-Cleaner/history.sqlite3").entries();
    const auto entries_four =
        HistoryReader(four_home / "Library/Application Support/Kuzo-Cleaner/history.sqlite3").entries();
    // The loop below indexes both lists with `i`, so a difference in length has to end the test
    // here. The thirteen entries are three from the Trash (`big`, `file.bin`, `locked`; the empty
    // folder is no item), two from pip, five ties, `app`, one log and one from npm.
    ASSERT_EQ(entries_four.size(), entries_one.size());
    // pip's two items are its own entries, not Library/Caches/pip as one; all are in plan order.
    EXPECT_EQ(entries_one.size(), 13u);
    for (std::size_t i = 0; i < entries_one.size(); ++i) {
        SCOPED_TRACE(entries_one[i].path);
        const auto& a = entries_one[i];
        const auto& b = entries_four[i];
        EXPECT_EQ(same(b.path), a.path);
        // A missing parent is compared as an empty text, which `same` returns unchanged.
        EXPECT_EQ(same(b.parent_path.value_or("")), a.parent_path.value_or(""));
        // The error text is not passed through `same`, so this also requires that it does not
        // contain a path of the home.
        EXPECT_EQ(std::tie(b.category, b.kind, b.action, b.rule, b.result, b.error, b.bytes_before, b.bytes_reclaimed),
                  std::tie(a.category, a.kind, a.action, a.rule, a.result, a.error, a.bytes_before, a.bytes_reclaimed));
    }
    // Items go but the location that held them stays: pip's folder is left behind empty.
    EXPECT_FALSE(fs::exists(four_home / ".Trash/big"));
    EXPECT_TRUE(fs::is_empty(four_home / "Library/Caches/pip"));
}

// A Trash of single files, which the recording thread removes and writes several at a time with
// more than one thread, some of them refused on the way: the same lines and entries in the same
// order as one at a time.
TEST_F(Threads, ManySingleFilesGiveTheSameOutputAndHistoryWithOneAndFourThreads) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to leave files the engine's account cannot remove";
    const auto make = [&](const std::string& name) {
        const fs::path h = home() / name;
        // Sizes run from 10 to 50 bytes, no two alike, so ordering by size leaves no ties.
        // Starting at 100 gives all names three digits, f100 to f140.
        for (int i = 0; i < 41; ++i) write_file(h / ".Trash" / numbered("f", 100 + i), 10 + i);
        age_everything(h / ".Trash");
        // This has to come before the Trash goes back to root, because it gives away everything
        // from `h` down. The engine's account must keep `h` itself, or it could not create the
        // folders for its history there.
        own_as(h, uid_, gid_);
        // In a sticky folder that is not its own, only a file's owner may remove it: the files
        // left to root stay, as failed entries.
        ::lchown((h / ".Trash").c_str(), 0, 0);
        ::chmod((h / ".Trash").c_str(), 01777);
        // Steps of six from 0 to 36 give seven files: f100, f106, f112 and so on up to f136. They
        // lie between removable ones, so failures fall in the middle of the work and not only at
        // its end.
        for (int i = 0; i < 41; i += 6) ::lchown((h / ".Trash" / numbered("f", 100 + i)).c_str(), 0, 0);
        return h;
    };
    const fs::path one_home = make("one");
    const fs::path four_home = make("four");
    const auto one = engine_as_owner(one_home, 1, {"clean", "--yes", "-v"});
    const auto four = engine_as_owner(four_home, 4, {"clean", "--yes", "-v"});
    ASSERT_EQ(one.exit_code, 0) << one.err;
    ASSERT_EQ(four.exit_code, 0) << four.err;

    const auto same = [&](const std::string& text) { return replace_all(text, four_home.string(), one_home.string()); };
    EXPECT_EQ(without_disk_figures(same(four.out)), without_disk_figures(one.out));
    EXPECT_EQ(same(four.err), one.err);
    // The sticky folder gives "Operation not permitted", a different error from the "Permission
    // denied" of a folder that cannot be opened. f106 is the second of the seven files left to
    // root.
    EXPECT_NE(one.err.find("SKIP " + (one_home / ".Trash/f106").string() + ": Operation not permitted"),
              std::string::npos)
        << one.err;

    const auto entries_one =
        HistoryReader(one_home / "Library/Application Support/Kuzo-Cleaner/history.sqlite3").entries();
    const auto entries_four =
        HistoryReader(four_home / "Library/Application Support/Kuzo-Cleaner/history.sqlite3").entries();
    ASSERT_EQ(entries_one.size(), 41u);
    ASSERT_EQ(entries_four.size(), 41u);
    std::size_t failed = 0;
    for (std::size_t i = 0; i < entries_one.size(); ++i) {
        SCOPED_TRACE(entries_one[i].path);
        const auto& a = entries_one[i];
        const auto& b = entries_four[i];
        EXPECT_EQ(same(b.path), a.path);
        EXPECT_EQ(std::tie(b.kind, b.result, b.error, b.bytes_before, b.bytes_reclaimed),
                  std::tie(a.kind, a.result, a.error, a.bytes_before, a.bytes_reclaimed));
        if (a.result == "error") ++failed;
        // Ties the history to the disk: a file is still there exactly when its entry says "error".
        // Both homes use the same file names, so the name from one list serves to look in the
        // other home.
        EXPECT_EQ(fs::exists(four_home / ".Trash" / fs::path(a.path).filename()), a.result == "error");
    }
    EXPECT_EQ(failed, 7u);
}

TEST_F(Threads, ALinkedLocationGivesTheSameHistoryWithOneAndFourThreads) {
    // .cache/uv leads to Library/Caches/uv: its six packages are reached under both names, and
    // listed once, as "uv cache" items.
    std::vector<std::string> outputs;
    // Each thread count gets a fresh home, t1 and t4, because the clean empties the cache.
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const fs::path h = home() / numbered("t", threads);
        // Six packages of 2560 bytes make 15360, the 15 KiB expected below. Counting them under
        // both names would give 30 KiB.
        for (int i = 0; i < 6; ++i) write_file(h / "Library/Caches/uv" / numbered("pkg", i) / "data", 2560);
        // A relative link is resolved from the folder it lies in, here `.cache`, hence the leading
        // `..`.
        make_symlink("../Library/Caches/uv", h / ".cache/uv");
        age_everything(h / "Library");
        if (::geteuid() == 0) own_as(h, uid_, gid_);
        const auto run = engine_as_owner(h, threads, {"clean", "--dev", "--yes", "-v"});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_NE(run.out.find("Direct deleted estimate            15 KiB\n"), std::string::npos) << run.out;
        // Both homes become the same word, so the two outputs can be compared directly after the
        // loop.
        outputs.push_back(without_disk_figures(replace_all(run.out, h.string(), "HOME")));

        const auto entries = HistoryReader(h / "Library/Application Support/Kuzo-Cleaner/history.sqlite3").entries();
        ASSERT_EQ(entries.size(), 6u);
        for (const auto& e : entries) {
            // The entries carry the path of the real folder and not the one through `.cache/uv`.
            EXPECT_EQ(fs::path(e.path).parent_path(), h / "Library/Caches/uv");
            EXPECT_EQ(std::tie(e.category, e.result), std::tie("uv cache", "deleted"));
        }
        EXPECT_TRUE(fs::is_empty(h / "Library/Caches/uv"));
    }
    // Both elements exist here: a failed ASSERT inside the loop would have left the test already.
    EXPECT_EQ(outputs[1], outputs[0]);
}

// 10,000 nested folders, each with a 1-byte file and a side folder holding another.
// Built through descriptors: its paths exceed PATH_MAX.
std::string build_chain(const fs::path& top, int levels) {
    // Returns an empty text on success and otherwise names the step that failed, which the
    // caller's ASSERT then prints. Each level puts one byte in `f` and one in `s/x`, then goes
    // down into `d`, so a chain holds two bytes a level and ends in an empty folder.
    if (::mkdir(top.c_str(), 0700) != 0) return "mkdir failed";
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failed open of the next level ends the loop with `fd` negative, and the check after the
    // loop reports it.
    for (int i = 0; i < levels && fd >= 0; ++i) {
        const int file = ::openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const bool wrote = file >= 0 && ::write(file, "x", 1) == 1;
        if (file >= 0) ::close(file);
        if (!wrote || ::mkdirat(fd, "s", 0700) != 0 || ::mkdirat(fd, "d", 0700) != 0) return "mkdirat failed";
        const int side = ::openat(fd, "s/x", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const bool side_wrote = side >= 0 && ::write(side, "y", 1) == 1;
        if (side >= 0) ::close(side);
        if (!side_wrote) return "side file failed";
        // The next folder is opened through the current one before that is closed. However deep
        // the chain gets, only these two folders are open at a time and no long path is ever
        // passed to the system.
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    if (fd < 0) return "openat failed";
    ::close(fd);
    return "";
}

TEST_F(Threads, DeepChainsUnderSixtyFourDescriptorsWithFourThreads) {
    // Two bytes a level make 20000, 3000 and 2000 bytes, all more than the 10 bytes of each small
    // item. The chains are therefore the first three entries, in this order, which the check by
    // index below relies on.
    const std::vector<std::pair<std::string, int>> chains = {{"chain-a", 10000}, {"chain-b", 1500}, {"chain-c", 1000}};
    make_dirs(home() / ".Trash");
    for (const auto& [name, levels] : chains) ASSERT_EQ(build_chain(home() / ".Trash" / name, levels), "");
    for (int i = 0; i < 6; ++i) write_file(home() / ".Trash" / numbered("small", i) / "f", 10);

    ProgramOptions o;
    o.env["HOME"] = home().string();
    o.env["PATH"] = "/nonexistent";
    o.env["KUZO_THREADS"] = "4";
    const auto limited = [&](const std::string& command) {
        // `sh -c` takes the first argument after the script as `$0`, here the engine, and the rest
        // as `$@`. The limit is inherited through `exec`, and `&&` keeps the engine from starting
        // if it could not be set.
        return run_program("/bin/sh", {"-c", "ulimit -n 64 && exec \"$0\" \"$@\"", engine_path(), command, "-v"}, o);
    };
    const auto scan = limited("scan");
    ASSERT_EQ(scan.exit_code, 0) << scan.err;
    EXPECT_EQ(scan.err, "");
    // 10000 levels of two bytes are 20000 bytes, or 19.53 KiB, so the walk reached the bottom of
    // the chain. The empty error output above shows that it did not run out of descriptors
    // unnoticed.
    EXPECT_TRUE(lists_item(scan.out, "Trash", "19.53 KiB", home() / ".Trash/chain-a")) << scan.out;

    // `limited` holds `o` by reference, so the next run gets this input. It answers the question
    // that `clean` asks without `--yes`.
    o.stdin_text = "YES\n";
    const auto clean = limited("clean");
    ASSERT_EQ(clean.exit_code, 0) << clean.err;
    EXPECT_EQ(clean.err, "");
    const auto entries = history().entries();
    ASSERT_EQ(entries.size(), chains.size() + 6);
    for (std::size_t i = 0; i < chains.size(); ++i) {
        EXPECT_EQ(entries[i].path, (home() / ".Trash" / chains[i].first).string());
        EXPECT_EQ(entries[i].bytes_before, 2 * chains[i].second);
        EXPECT_EQ(entries[i].result, "deleted");
    }
    for (const auto& e : entries) EXPECT_EQ(e.result, "deleted") << e.path;
    EXPECT_TRUE(fs::is_empty(home() / ".Trash"));
}

// ---- the progress line ----------------------------------------------------------

// Removes every drawing of the line ("\r", its text, erase to the end) and every erasure.
std::string without_progress(const std::string& terminal) {
    // The text between the carriage return and the erase sequence may be empty, so a plain erasure
    // matches as well as a drawing.
    static const std::regex line("\r[^\r\x1b]*\x1b\\[K");
    return std::regex_replace(terminal, line, "");
}

class ProgressLine : public EngineTest {
protected:
    HistoryReader history() { return HistoryReader(data_dir() / "history.sqlite3"); }

    // Only the error output is put on a terminal. Comparing a run with and without it shows what
    // the progress line adds.
    ProgramRun engine_on_terminal(const std::vector<std::string>& args, bool terminal) {
        ProgramOptions o;
        o.env["HOME"] = home().string();
        o.env["PATH"] = tools().path_env();
        o.env["KUZO_THREADS"] = "4";
        o.stderr_on_terminal = terminal;
        return run_engine(args, o);
    }
};

// Back to the start of the line, then clear to its end. The four bytes are what the SKIP test cuts
// out and compares.
constexpr const char* erase = "\r\x1b[K";

TEST_F(ProgressLine, ShownOnlyOnATerminalAndErasedAtTheEnd) {
    for (int i = 0; i < 20; ++i) write_file(home() / ".Trash" / numbered("t", i) / "data", 100);
    const auto plain = engine_on_terminal({"scan", "-v"}, false);
    const auto shown = engine_on_terminal({"scan", "-v"}, true);
    ASSERT_EQ(plain.exit_code, 0);
    ASSERT_EQ(shown.exit_code, 0);
    EXPECT_EQ(plain.err, "");
    EXPECT_NE(shown.err.find("\rMeasuring  "), std::string::npos) << shown.err;
    EXPECT_TRUE(shown.err.ends_with(erase)) << shown.err;
    // Apart from drawings and erasures, a scan on a terminal writes nothing to the error output.
    EXPECT_EQ(without_progress(shown.err), "");
    EXPECT_EQ(without_disk_figures(shown.out), without_disk_figures(plain.out));
}

// One large item: the line counts its bytes as its files go, not only once the whole item is gone.
TEST_F(ProgressLine, CountsBytesDuringOneLargeItem) {
    // Enough files for the removal to last through several drawings of the line. With a small item
    // the line might never be drawn part way.
    constexpr int files = 60000;
    const fs::path big = home() / ".Trash/big";
    make_dirs(big);
    const std::string data(100, 'x');
    for (int i = 0; i < files; ++i) {
        // The stream is a temporary, closed at the end of the statement, so no more than one of
        // these files is open at a time.
        std::ofstream(big / numbered("f", i), std::ios::binary) << data;
    }
    set_age(big, 30 * day);
    const auto shown = engine_on_terminal({"clean", "--yes"}, true);
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_FALSE(fs::exists(big));
    // A drawing of the line part way through the item, with bytes already counted.
    static const std::regex deleting("\rDeleting  (\\d+) files?  ([^ ]+) ([KMG]?i?B)");
    bool partway_with_bytes = false;
    for (auto it = std::sregex_iterator(shown.err.begin(), shown.err.end(), deleting); it != std::sregex_iterator();
         ++it) {
        const long counted = std::stol((*it)[1]);
        // Counting only whole items could show just 0 or 60000 files, so a number strictly between
        // them proves that the count moves within the item. The amount must have moved too.
        if (counted > 0 && counted < files && (*it)[2] != "0") partway_with_bytes = true;
    }
    EXPECT_TRUE(partway_with_bytes) << shown.err.substr(0, 2000);
}

TEST_F(ProgressLine, ErasedBeforeEverySkipLine) {
    // Library/Caches leads into Documents: both of its items are refused.
    for (const char* name : {"a", "b"}) {
        write_file(home() / "Documents" / name / "f", 4096);
        set_age(home() / "Documents" / name, 30 * day);
    }
    make_symlink(home() / "Documents", home() / "Library/Caches");
    // Needed once for each run, because the first clean empties the Trash.
    const auto fill_trash = [&] {
        for (int i = 0; i < 20; ++i) write_file(home() / ".Trash" / numbered("t", i) / "data", 100);
    };
    fill_trash();
    const auto plain = engine_on_terminal({"clean", "--yes"}, false);
    fill_trash();
    const auto shown = engine_on_terminal({"clean", "--yes"}, true);
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    // The two refused items in listing order, as without a terminal.
    for (const char* name : {"a", "b"}) {
        // The path is the one through the link, as the item was listed, and not its place in
        // Documents.
        const std::string skip = "SKIP " + (home() / "Library/Caches" / name).string() + ": protected user data\n";
        EXPECT_NE(plain.err.find(skip), std::string::npos) << plain.err;
    }
    EXPECT_EQ(lines(plain.err).size(), 2u);
    EXPECT_EQ(without_progress(shown.err), plain.err);
    EXPECT_NE(shown.err.find("\rDeleting  "), std::string::npos) << shown.err;
    // Whenever a SKIP line starts, the last thing done to the line was to erase it.
    for (std::size_t at = 0; (at = shown.err.find("SKIP ", at)) != std::string::npos; ++at) {
        // Searching backwards from the SKIP line finds the nearest erase sequence. A drawing ends
        // in the same sequence but has its text in front of it, so the comparison below, which
        // wants a carriage return there, tells an erased line from one still showing.
        const std::size_t last = shown.err.rfind("\x1b[K", at);
        ASSERT_NE(last, std::string::npos) << "the line was never drawn before the SKIP line";
        EXPECT_EQ(shown.err.substr(last - 1, 4), erase) << shown.err;
    }
    // Either the line was drawn again after the last SKIP line and erased at the end, or not at all.
    EXPECT_TRUE(shown.err.ends_with(erase) || shown.err.ends_with("\n")) << shown.err;
    // Two runs of 22 entries each: twenty Trash items and the two refused ones, which are recorded
    // as well.
    EXPECT_EQ(history().entries().size(), 44u);
    EXPECT_TRUE(fs::is_empty(home() / ".Trash"));
}

}  // namespace
}  // namespace kuzo::test
