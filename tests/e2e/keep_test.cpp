// What the user chose to keep is kept: skips and ages through links and nested locations,
// locations that lead out of the home folder, and the keep list.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e/clean_fixture.hpp"
#include "support/processes.hpp"

namespace kuzo::test {
namespace {

// Runs the engine on small homes built by each test and checks that skips, age limits and keep
// rules spare the right paths while the rest is deleted. Most tests plant files, age them, then
// scan or clean and compare output, disk and history; neighbours that must disappear prove that
// the clean really worked. The later tests drive the keep command, whose edits go to one list file
// under the data folder, guarded by a lock file beside it. Order matters in the setup: files are
// written first and aged afterwards, since writing makes them and their folders new again.
class Keep : public Clean {
protected:
    void SetUp() override {
        Clean::SetUp();
        quiet_tools();
    }

    // Every entry below home, links included, made `seconds` old.
    void age_all(std::int64_t seconds) {
        // The iterator does not enter linked folders, so what a link leads to outside home keeps
        // its age and must be aged separately. Home itself is not aged.
        for (const auto& e : fs::recursive_directory_iterator(home())) set_age(e.path(), seconds);
    }

    fs::path keep_file() const { return data_dir() / "keep-list.txt"; }

    // The paths `keep` lists.
    std::vector<std::string> listed_lines() { return lines(engine({"keep"}).out); }

    // Home itself stays. The engine's data folder lies below it and goes too, so the keep list and
    // history start afresh; a link is removed without touching its target.
    void clear_home() {
        for (const auto& e : fs::directory_iterator(home())) fs::remove_all(e.path());
    }
};

TEST_F(Keep, ASkipHoldsWhereItsLocationLeads) {
    // The wheel lies in pip-store, itself an entry of Library/Caches. Skipping "pip cache" must
    // therefore also hold back the wider category that would reach the same folder by its real
    // name.
    write_text(home() / "Library/Caches/pip-store/http/wheel.whl", "d\n");
    write_text(home() / "Library/Caches/com.app/x", "c\n");
    make_symlink("pip-store", home() / "Library/Caches/pip");
    age_all(2000 * day);

    const auto r = engine({"clean", "--yes", "-v", "--skip", "pip cache"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::exists(home() / "Library/Caches/pip-store/http/wheel.whl")) << r.out;
    // The neighbour must go, or the wheel could have survived merely because nothing was cleaned.
    EXPECT_FALSE(fs::exists(home() / "Library/Caches/com.app"));
    EXPECT_EQ(r.err, "");
}

// A category nested in another keeps its own age, and its bytes are counted once.
TEST_F(Keep, ANestedLocationDecidesOverItsContent) {
    struct Case {
        std::string location;
        std::string name;
        std::string option;
    };
    // Each location lies inside a wider one, Library/Caches or Library/Logs, and the option is
    // what selects the nested category.
    const std::vector<Case> cases = {
        {"Library/Caches/pip", "pip cache", "--dev"},
        {"Library/Caches/uv", "uv cache", "--dev"},
        {"Library/Caches/Yarn", "Yarn cache", "--dev"},
        {"Library/Caches/pnpm", "pnpm cache", "--dev"},
        {"Library/Caches/CocoaPods", "CocoaPods cache", "--dev"},
        {"Library/Logs/DiagnosticReports", "Crash reports", "--deep"},
    };
    for (const Case& c : cases) {
        clear_home();
        const fs::path loc = home() / c.location;
        // The sizes differ so that the total tells mistakes apart: 12500 is right, 22500 would
        // include the young file and 25000 would count the old one twice.
        write_file(loc / "old/w", 12500);
        write_file(loc / "young/h", 10000);
        age_all(40 * day);
        // Comes after age_all, which would undo it. File and folder are both an hour old, far
        // below the 30 days, while old stays at 40 days and qualifies.
        set_age(loc / "young/h", 3600);
        set_age(loc / "young", 3600);
        const std::string min_age = c.name + "=30";

        const auto scan = engine({"scan", c.option, "--json", "--min-age", min_age});
        ASSERT_EQ(scan.exit_code, 0) << scan.err;
        const auto doc = nlohmann::json::parse(scan.out);
        // One candidate under the nested name: the wider category must not list the same folder a
        // second time.
        ASSERT_EQ(doc["candidates"].size(), 1u) << c.name << ": " << scan.out;
        EXPECT_EQ(doc["candidates"][0]["category"], c.name);
        EXPECT_EQ(doc["total_bytes"], 12500) << c.name;

        const auto clean = engine({"clean", c.option, "--yes", "-v", "--min-age", min_age});
        ASSERT_EQ(clean.exit_code, 0) << clean.err;
        EXPECT_TRUE(fs::exists(loc / "young/h")) << c.name << ": " << clean.out;
        EXPECT_FALSE(fs::exists(loc / "old")) << c.name;
        // Removing the location as one item of the wider category would take young/h with it.
        EXPECT_EQ(clean.out.find("REMOVED " + loc.string() + "\n"), std::string::npos) << clean.out;
    }
    // Not selected, the nested location goes with the one it lies in, as one item.
    clear_home();
    // No --dev this time, so pip has no say of its own and is removed whole, with the hour-old
    // file inside it.
    write_file(home() / "Library/Caches/pip/young/h", 10);
    age_all(40 * day);
    set_age(home() / "Library/Caches/pip/young/h", 3600);
    const auto r = engine({"clean", "--yes", "-v"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("REMOVED " + (home() / "Library/Caches/pip").string() + "\n"), std::string::npos) << r.out;
}

TEST_F(Keep, ALocationLeadingOutOfTheHomeIsLeftAlone) {
    // A separate temporary folder, so that links from home can lead to real files that do not lie
    // below it.
    TempDir outside;
    write_file(outside.path() / "sub/f", 10);
    write_file(outside.path() / "backup/Manifest.db", 10);
    fs::create_directories(home() / ".npm");
    fs::create_directories(home() / "Library/Application Support/MobileSync");
    make_symlink(outside.path(), home() / ".npm/_cacache");
    make_symlink(outside.path() / "backup", home() / "Library/Application Support/MobileSync/Backup");
    write_file(home() / ".Trash/t", 5);
    age_all(40 * day);
    // age_all stops at the links, so this folder is aged by hand; otherwise it could be spared for
    // being new.
    set_age(outside.path() / "sub", 40 * day);

    // Compared with all of stderr for both scan and clean, so the order of the lines and the ~
    // form count too.
    const std::string says =
        "SKIP ~/.npm/_cacache: leads outside the home folder\n"
        "SKIP ~/Library/Application Support/MobileSync/Backup: leads outside the home folder\n";
    const auto scan = engine({"scan", "--max", "-v"});
    ASSERT_EQ(scan.exit_code, 0) << scan.err;
    EXPECT_EQ(scan.err, says);
    // Neither the real path nor the category may show up: a location that leads outside offers
    // nothing to choose.
    EXPECT_EQ(scan.out.find(outside.path().string()), std::string::npos) << scan.out;
    EXPECT_EQ(scan.out.find("MobileSync backups"), std::string::npos) << scan.out;

    const auto clean = engine({"clean", "--max", "--yes"});
    ASSERT_EQ(clean.exit_code, 0) << clean.err;
    EXPECT_EQ(clean.err, says);
    EXPECT_TRUE(fs::exists(outside.path() / "sub/f"));
    EXPECT_TRUE(fs::exists(outside.path() / "backup/Manifest.db"));
    // Skipping the two links does not end the run; the ordinary Trash is still emptied.
    EXPECT_FALSE(fs::exists(home() / ".Trash/t"));

    // A Trash that leads to "/" lists nothing: every path lies inside that root.
    fs::remove_all(home() / ".Trash");
    make_symlink("/", home() / ".Trash");
    const auto root = engine({"scan", "-v"});
    ASSERT_EQ(root.exit_code, 0) << root.err;
    EXPECT_EQ(root.err, "SKIP ~/.Trash: leads outside the home folder\n");
    // The run still succeeds and prints its totals, with nothing counted from the root of the
    // disk.
    EXPECT_NE(root.out.find("Regular                                0 B\n"), std::string::npos) << root.out;
}

TEST_F(Keep, NothingAtBeneathOrHoldingAKeptPathIsListedOrDeleted) {
    const fs::path caches = home() / "Library/Caches";
    write_file(caches / "ms-playwright/chromium/chrome", 100);  // on the shipped list
    write_file(caches / "tool/plugins/p", 100);                 // the list file's
    write_file(caches / "tool/cache", 100);
    write_file(caches / "linked-target/x", 100);  // --keep through a link
    write_file(home() / ".Trash/mine/a", 100);    // --keep beneath an item
    // The only item free to go. Its 7 bytes, beside files of 100, make any wrongly counted item
    // visible in the total.
    write_file(caches / "other/o", 7);
    make_symlink(caches / "linked-target", home() / "shortcut");
    age_all(40 * day);
    // The comment, the empty line and the spaces around a path must not matter. A list file
    // replaces the shipped list, so ms-playwright has to be named again here.
    write_text(keep_file(),
               std::string("# mine\n\n  ~/Library/Caches/tool/plugins  \n~/Library/Caches/ms-playwright\n"));

    // The first path is a link, and what has to be kept is the folder it leads to. The second
    // names a file inside a Trash item, not the item.
    const std::vector<std::string> keeps = {"--keep", home() / "shortcut", "--keep", "~/.Trash/mine/a"};
    std::vector<std::string> scan_args = {"scan", "-v"};
    scan_args.insert(scan_args.end(), keeps.begin(), keeps.end());
    const auto scan = engine(scan_args);
    ASSERT_EQ(scan.exit_code, 0) << scan.err;
    EXPECT_NE(scan.out.find("Regular                                7 B\n"), std::string::npos) << scan.out;
    // KEEP names the whole item: tool is reported although only tool/plugins is on the list, and
    // .Trash/mine although only the file a is kept.
    for (const char* kept :
         {".Trash/mine", "Library/Caches/ms-playwright", "Library/Caches/tool", "Library/Caches/linked-target"}) {
        EXPECT_NE(scan.out.find("KEEP " + (home() / kept).string() + "\n"), std::string::npos) << kept << scan.out;
    }

    std::vector<std::string> clean_args = {"clean", "--yes", "-v"};
    clean_args.insert(clean_args.end(), keeps.begin(), keeps.end());
    const auto clean = engine(clean_args);
    ASSERT_EQ(clean.exit_code, 0) << clean.err;
    EXPECT_NE(clean.out.find("KEEP " + (caches / "tool").string() + "\n"), std::string::npos) << clean.out;
    EXPECT_FALSE(fs::exists(caches / "other"));
    // tool/cache is on no list but survives, because the item that holds it is left whole.
    for (const char* kept :
         {".Trash/mine/a", "Library/Caches/ms-playwright/chromium/chrome", "Library/Caches/tool/cache",
          "Library/Caches/tool/plugins/p", "Library/Caches/linked-target/x"}) {
        EXPECT_TRUE(fs::exists(home() / kept)) << kept;
    }
    // Only other was removed; kept items leave no entry in the history.
    EXPECT_EQ(history().entries().size(), 1u);

    // A location that lies beneath a kept path is left whole.
    write_file(home() / ".Trash/gone", 5);
    set_age(home() / ".Trash/gone", 40 * day);
    // Here the kept path is the location itself, so KEEP names .Trash once and its contents are
    // not looked through.
    const auto whole = engine({"scan", "-v", "--keep", "~/.Trash"});
    EXPECT_NE(whole.out.find("KEEP " + (home() / ".Trash").string() + "\n"), std::string::npos) << whole.out;
    EXPECT_EQ(whole.out.find(".Trash/gone"), std::string::npos) << whole.out;
}

// A keep list that cannot be read, or a kept path nobody can follow, stops the run before it deletes.
TEST_F(Keep, AKeepListThatCannotBeReadStopsTheRun) {
    // The bait: in each case this file must still be there after the clean has refused to run.
    write_file(home() / ".Trash/t", 5);
    // The two links point at each other, so no path through loop-a can ever be resolved.
    make_symlink(home() / "loop-b", home() / "loop-a");
    make_symlink(home() / "loop-a", home() / "loop-b");
    struct Case {
        std::function<void()> plant;
        std::vector<std::string> extra;
        std::string says;
    };
    // The line number counts comments: "# ok" is 1, "~/a" is 2 and the bad path is 3. Opening a
    // fifo to read normally waits for a writer, so its type has to be noticed or the run would
    // hang.
    const std::vector<Case> cases = {
        {[&] { write_text(keep_file(), "# ok\n~/a\nrelative/path\n"); }, {}, "line 3: not an absolute path"},
        {[&] { ASSERT_EQ(::mkfifo(keep_file().c_str(), 0600), 0); }, {}, "not a regular file"},
        {[] {}, {"--keep", "~/loop-a/x"}, "Cannot tell where kept path " + (home() / "loop-a/x").string() + " leads"},
    };
    for (const Case& c : cases) {
        fs::create_directories(data_dir());
        // Takes away the list or fifo the case before planted, so that each case fails for its own
        // reason only.
        fs::remove(keep_file());
        c.plant();
        for (const char* command : {"scan", "clean"}) {
            std::vector<std::string> args = {command};
            // With --yes there is no prompt, so the refusal can come only from the keep rules.
            if (std::string(command) == "clean") args.push_back("--yes");
            args.insert(args.end(), c.extra.begin(), c.extra.end());
            const auto r = engine(args);
            // A run that cannot go on exits with 1; a misused command line exits with 2.
            EXPECT_EQ(r.exit_code, 1) << c.says;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        }
        EXPECT_TRUE(fs::exists(home() / ".Trash/t")) << c.says;
    }
}

TEST_F(Keep, TheKeepCommandListsAndEdits) {
    // The shipped list in its own order, shown while no list file exists.
    const std::string defaults = (home() / "Library/Caches/ms-playwright").string() + "\n" +
                                 (home() / "Library/Caches/Cypress").string() + "\n" +
                                 (home() / "Library/Caches/pypoetry/virtualenvs").string() + "\n";
    auto r = engine({"keep"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, defaults);
    EXPECT_FALSE(fs::exists(data_dir()));  // listing writes nothing

    // Three arguments give two lines: the trailing slash is dropped, so /opt/x/ is the path
    // already added.
    r = engine({"keep", "add", "~/Games/shaders/", "/opt/x", "/opt/x/"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, (home() / "Games/shaders").string() + "\n/opt/x\n");
    // A shipped path can be removed like an added one, and the others stay in their order.
    r = engine({"keep", "remove", (home() / "Library/Caches/Cypress").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = engine({"keep"});
    EXPECT_EQ(r.out, (home() / "Library/Caches/ms-playwright").string() + "\n" +
                         (home() / "Library/Caches/pypoetry/virtualenvs").string() + "\n" +
                         (home() / "Games/shaders").string() + "\n/opt/x\n");
    const std::string stored = read_text(keep_file());
    EXPECT_EQ(stored.find("Cypress"), std::string::npos) << stored;  // its comment went with it
    // The line breaks on both sides show that the path is stored as a whole line, without the
    // slash it was typed with.
    EXPECT_NE(stored.find("\n" + (home() / "Games/shaders").string() + "\n"), std::string::npos) << stored;

    // All or nothing: /opt/x is on the list, but one unknown path fails the command and the file
    // stays byte for byte the same.
    r = engine({"keep", "remove", "/opt/x", "/not/there"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("not in the keep list: /not/there"), std::string::npos) << r.err;
    EXPECT_EQ(read_text(keep_file()), stored);
    EXPECT_EQ(engine({"keep", "add"}).exit_code, 2);
    EXPECT_EQ(engine({"keep", "list"}).out, engine({"keep"}).out);
}

// `keep add` says what it stored, absolute and in the listing's form, and warns of a typo.
TEST_F(Keep, KeepAddSaysWhatItKept) {
    // Spotify exists and Spotfy below does not, so only the misspelt one should bring a warning.
    make_dirs(home() / "Library/Caches/Spotify");
    make_dirs(home() / "work");
    // The options are built by hand because the test needs its own working folder: the relative
    // build/./x must become work/build/x. HOME and PATH then have to be set here as well.
    ProgramOptions o;
    o.env["HOME"] = home().string();
    o.env["PATH"] = tools().path_env();
    o.cwd = (home() / "work").string();
    const auto r = run_engine({"keep", "add", "~/Library/Caches/Spotify/", "~/Library/Caches/Spotfy", "build/./x",
                               "~/Library/Caches/Spotify", "~/Library/Caches/new\nline\x1b"},
                              o);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const fs::path caches = home() / "Library/Caches";
    // Five arguments, four lines: Spotify is given twice. The line break and the escape character
    // are printed as \x0A and \x1B, so one path always takes one line.
    EXPECT_EQ(r.out, (caches / "Spotify").string() + "\n" + (caches / "Spotfy").string() + "\n" +
                         (home() / "work/build/x").string() + "\n" + (caches / "new\\x0Aline\\x1B").string() + "\n");
    EXPECT_EQ(r.err, "warning: nothing is at " + (caches / "Spotfy").string() + " now; it is kept all the same\n" +
                         "warning: nothing is at " + (home() / "work/build/x").string() +
                         " now; it is kept all the same\n" + "warning: nothing is at " +
                         (caches / "new\\x0Aline\\x1B").string() + " now; it is kept all the same\n");
    const auto listed = engine({"keep", "list"});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    // Added paths follow the shipped ones, in the order given and in the same escaped form.
    EXPECT_TRUE(listed.out.ends_with(r.out)) << listed.out;
}

// However a kept path is spelt, what it names is kept: a trailing slash on a file, a name that
// ends in a space, holds a line break or a backslash.
TEST_F(Keep, EverySpellingOfAKeptPathKeepsIt) {
    const fs::path caches = home() / "Library/Caches";
    struct Case {
        std::string name;   // the kept item in Caches
        std::string spelt;  // how the user gave it
        enum { option, list_line, add } how;
        std::vector<std::string> gone;  // what the same clean deletes beside it
    };
    // Each neighbour in gone is what a careless reading would keep or hit instead: a prefix match
    // confuses file.db with file.dbx, trimming turns "app " into "app", splitting at the line
    // break gives a and b, and dropping the backslash gives backslash.
    const std::vector<Case> cases = {
        {"file.db", caches.string() + "/file.db/", Case::option, {"file.dbx"}},
        {"file.db", caches.string() + "/file.db/", Case::list_line, {"file.dbx"}},
        {"file.db", caches.string() + "//file.db/.", Case::add, {"file.dbx"}},
        {"app ", caches.string() + "/app ", Case::add, {"app"}},
        {"a\nb", caches.string() + "/a\nb", Case::add, {"a", "b"}},
        {"back\\slash", caches.string() + "/back\\slash", Case::add, {"backslash"}},
        {"end\\ ", caches.string() + "/end\\ ", Case::add, {"end\\", "end"}},
    };
    // A lambda, so that a case that stops early lets the others run.
    const auto check = [&](const Case& c) {
        clear_home();
        write_file(caches / c.name, 10);
        for (const std::string& other : c.gone) write_file(caches / other, 10);
        age_all(40 * day);
        std::vector<std::string> clean = {"clean", "--yes", "-v"};
        // The spelling reaches the engine in one of three ways: as an option of this clean, as a
        // raw line of the list file, or through keep add, which must store it so that it reads
        // back as the same name.
        if (c.how == Case::option) clean.insert(clean.end(), {"--keep", c.spelt});
        if (c.how == Case::list_line) write_text(keep_file(), c.spelt + "\n");
        if (c.how == Case::add) {
            const auto added = engine({"keep", "add", c.spelt});
            ASSERT_EQ(added.exit_code, 0) << added.err;
        }

        // Shows that the stored spelling is accepted when it is read back, before anything is
        // deleted.
        const auto scan = engine({"scan", "-v"});
        ASSERT_EQ(scan.exit_code, 0) << scan.err;
        const auto r = engine(clean);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(fs::exists(caches / c.name)) << r.out;
        for (const std::string& other : c.gone) EXPECT_FALSE(fs::exists(caches / other)) << other << "\n" << r.out;
        // Only keep add has a stored entry to take back; the other cases end here.
        if (c.how != Case::add) return;

        // Given the same name, `keep remove` finds it again, and the next clean takes it.
        const auto removed = engine({"keep", "remove", c.spelt});
        ASSERT_EQ(removed.exit_code, 0) << removed.err;
        // The item is still 40 days old, so the kept entry was all that held it and the clean must
        // take it now.
        EXPECT_EQ(engine({"clean", "--yes"}).exit_code, 0);
        EXPECT_FALSE(fs::exists(caches / c.name));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spelt);
        check(c);
    }
}

// Two spellings of one path are one entry for `keep remove`.
TEST_F(Keep, KeepRemoveTakesAnySpellingOfAStoredPath) {
    // The first spelling is added and the second removed. POSIX lets a system treat exactly two
    // leading slashes in its own way, so / and // are tried in both directions. The space inside
    // "a b" must not split the path.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/", "//"},
        {"/", "/./"},
        {"//", "/"},
        {"/opt/x", "/opt//x/"},
        {"/opt/x/", "/opt/./x"},
        {"/opt/a b/", "//opt/a b/."},
    };
    for (const auto& [added, removed] : cases) {
        // Without the data folder the engine falls back to its shipped list, which gives each pair
        // the same start.
        fs::remove_all(data_dir());
        ASSERT_EQ(engine({"keep", "add", added}).exit_code, 0) << added;
        const auto r = engine({"keep", "remove", removed});
        EXPECT_EQ(r.exit_code, 0) << added << " then " << removed << ": " << r.err;
        // Three lines are the shipped paths: the added one is gone and nothing else went with it.
        EXPECT_EQ(listed_lines().size(), 3u) << added << " then " << removed;
    }
}

// A path that cannot be a name is a usage error, and the list is left as it was.
TEST_F(Keep, APathThatNamesNothingIsAUsageError) {
    for (const char* command : {"add", "remove"}) {
        // The good path comes first on purpose: the empty one after it must stop the command
        // before anything is stored, so no list file appears.
        const auto r = engine({"keep", command, "/opt/x", ""});
        EXPECT_EQ(r.exit_code, 2) << command;
        EXPECT_EQ(r.err, std::string("keep ") + command + ": an empty path\nRun with --help for more information.\n");
        EXPECT_FALSE(fs::exists(keep_file())) << command;
    }
}

// Two edits at once: the second waits until the first has replaced the list, then adds to it.
TEST_F(Keep, TwoEditsAtOnceBothCount) {
    write_text(keep_file(), "/opt/first\n");
    // The lock sits on its own file because the list is replaced by a rename, and a lock on the
    // old list would not cover the new one. O_CLOEXEC matters: a started engine that inherited
    // this descriptor would keep the flock held after it is closed here.
    const int lock = ::open((data_dir() / "keep-list.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    // From here the test is an edit slowed down before its rename: it has read the list.
    const std::string read_first = read_text(keep_file());

    ProgramOptions o;
    o.env["HOME"] = home().string();
    o.env["PATH"] = tools().path_env();
    const pid_t second = start_program(engine_path(), {"keep", "add", "/opt/second"}, o);
    // Gives the second engine time to reach the lock. With WNOHANG, waitpid returns 0 as long as
    // the child is still running.
    sleep_ms(300);
    int status = 0;
    EXPECT_EQ(::waitpid(second, &status, WNOHANG), 0) << "the second edit did not wait";
    // Readers take no lock: they see the old list, whole.
    EXPECT_EQ(engine({"keep"}).out, "/opt/first\n");

    // Written beside the list and then renamed over it, so a reader finds either the whole old
    // list or the whole new one.
    write_text(data_dir() / "keep-list.tmp.slow", read_first + "/opt/slow\n");
    fs::rename(data_dir() / "keep-list.tmp.slow", keep_file());
    ::close(lock);
    // Closing the descriptor released the lock. The second edit must read the list only now: had
    // it read before waiting, its own write would drop /opt/slow.
    ASSERT_EQ(::waitpid(second, &status, 0), second);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(engine({"keep"}).out, "/opt/first\n/opt/slow\n/opt/second\n");

    // A holder that never lets go (stopped, say) is waited for five seconds, then named.
    const int held = ::open((data_dir() / "keep-list.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // This call blocks for the full five seconds, since the test holds the lock until the engine
    // has given up.
    const auto r = engine({"keep", "add", "/opt/third"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Error: another keep add or keep remove is changing the keep list: " +
                         (data_dir() / "keep-list.lock").string() + " stayed locked for 5 s\n");
    EXPECT_EQ(r.out, "");
    ::close(held);
    // The edit that gave up changed nothing: /opt/third is absent and the earlier paths are
    // intact.
    EXPECT_EQ(engine({"keep"}).out, "/opt/first\n/opt/slow\n/opt/second\n");
}

// Real engines, all at once: none of their paths is lost.
TEST_F(Keep, ManyEditsAtOnceLoseNothing) {
    ProgramOptions o;
    o.env["HOME"] = home().string();
    o.env["PATH"] = tools().path_env();
    std::vector<pid_t> editors;
    // All eight are started before any is waited for, so that their edits overlap.
    for (int i = 0; i < 8; ++i)
        editors.push_back(start_program(engine_path(), {"keep", "add", numbered("/opt/p", i)}, o));
    for (const pid_t pid : editors) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const std::string listed = engine({"keep"}).out;
    // Only presence is checked, since the order in which the engines get the lock is open.
    for (int i = 0; i < 8; ++i) EXPECT_NE(listed.find(numbered("/opt/p", i) + "\n"), std::string::npos) << listed;
}

}  // namespace
}  // namespace kuzo::test
