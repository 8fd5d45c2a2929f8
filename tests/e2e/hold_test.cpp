// A clean that holds what it takes, and undo that gives it back as it was; purge; device backups
// held by default; a holding clean killed at any point loses nothing.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <tuple>

#include "e2e/clean_fixture.hpp"
#include "support/run_program.hpp"

namespace kuzo::test {
namespace {

// Everything a user would miss of a tree: each entry's kind, mode, size, content and time.
using Shape = std::map<std::string, std::tuple<int, unsigned, std::size_t, long long>>;

// The catalogue folders' own times move with what goes and comes: those are not the user's.
Shape shape_of(const fs::path& root, const fs::path& skip) {
    // Moving an entry out of a folder or back into it changes that folder's modification time, so
    // for these three the time is recorded as 0. Their kind and mode are still compared.
    const std::set<std::string> locations = {".Trash", "Library", "Library/Caches"};
    Shape out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // The skipped folder is neither recorded nor entered; without the call the iterator would
        // still go down into it.
        if (it->path() == skip) {
            it.disable_recursion_pending();
            continue;
        }
        // lstat describes a link itself, so a link replaced by a copy of its target would show as
        // a different kind.
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        const std::string relative = fs::relative(it->path(), root).native();
        // The hash stands for the content, and with it the size. Anything but a regular file gets
        // 0.
        const std::size_t content = S_ISREG(st.st_mode) ? std::hash<std::string>{}(read_text(it->path())) : 0;
        // Nanoseconds since the epoch, so an undo that brought back only whole seconds would be
        // noticed.
        const long long mtime = locations.contains(relative)
                                    ? 0
                                    : static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
        // The mask 07777 keeps the set-id and sticky bits along with the permissions.
        out[relative] = {static_cast<int>(st.st_mode & S_IFMT), static_cast<unsigned>(st.st_mode & 07777), content,
                         mtime};
    }
    return out;
}

class Hold : public Clean {
protected:
    void SetUp() override {
        Clean::SetUp();
        quiet_tools();
    }

    nlohmann::json held() {
        const auto r = engine({"held", "--json"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return nlohmann::json::parse(r.out);
    }

    // Adds up the items of every run that still holds something; an item is one thing taken, such
    // as a whole folder, not each file in it.
    std::size_t held_items() {
        std::size_t n = 0;
        for (const auto& run : held()) n += run["items"].get<std::size_t>();
        return n;
    }

    // Makes every receipt of the held folder say its time is up.
    void expire_all() {
        // Only the until field is changed, to one second after the epoch, which is long past. The
        // rest of each receipt is written back as parsed, so the engine still finds the item it
        // belongs to.
        for (const auto& e : fs::recursive_directory_iterator(data_dir() / "held")) {
            if (e.path().extension() != ".receipt") continue;
            auto receipt = nlohmann::json::parse(read_text(e.path()));
            receipt["until"] = 1;
            write_text(e.path(), receipt.dump());
        }
    }

    fs::path caches() const { return home() / "Library/Caches"; }
};

TEST_F(Hold, UndoGivesBackTheTreeAsItWas) {
    write_text(home() / ".Trash/notes/a.txt", "first\n");
    write_text(home() / ".Trash/notes/deep/b.txt", "second\n");
    write_text(home() / ".Trash/single.bin", std::string(3000, 'x'));
    write_text(caches() / "com.app/cache.db", "cache\n");
    ::chmod((home() / ".Trash/single.bin").c_str(), 0640);
    ::chmod((home() / ".Trash/notes/deep").c_str(), 0750);
    // Ages come after the whole tree is written, because creating an entry sets its folder's
    // modification time to now. The snapshot comes after the ages, since undo has to bring those
    // times back.
    for (const auto& e : fs::recursive_directory_iterator(home())) set_age(e.path(), 40 * day);
    const Shape before = shape_of(home(), data_dir().parent_path());

    const auto r = engine({"clean", "--yes", "--hold", "7"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(fs::exists(home() / ".Trash/notes"));
    EXPECT_FALSE(fs::exists(caches() / "com.app"));
    // The three items are notes, single.bin and com.app; the files inside notes do not count on
    // their own.
    EXPECT_EQ(held_items(), 3u);
    const auto held_result = nlohmann::json::parse(read_text(latest_file()));
    // The sizes of the four files: "first", "second" and "cache" with their line ends, and the
    // 3000 bytes, 3019 in all.
    EXPECT_EQ(held_result["held_bytes"], 6 + 7 + 3000 + 6);
    EXPECT_TRUE(held_result["held_until"].is_number());
    // Held bytes still take up the disk, so neither the result nor the history entries count them
    // as deleted or reclaimed.
    EXPECT_EQ(held_result["deleted_bytes"], 0);
    for (const EntryRow& e : history().entries()) {
        EXPECT_EQ(e.action, "hold") << e.path;
        EXPECT_EQ(e.result, "held") << e.path;
        EXPECT_EQ(e.bytes_reclaimed, 0) << e.path;
    }
    // What is held is no candidate of the next run.
    const auto scan = engine({"scan", "--json", "--max"});
    EXPECT_EQ(nlohmann::json::parse(scan.out)["candidates"].size(), 0u) << scan.out;
    EXPECT_NE(engine({"scan"}).out.find("Held for undo until "), std::string::npos);

    const auto undo = engine({"undo"});
    ASSERT_EQ(undo.exit_code, 0) << undo.err;
    EXPECT_EQ(shape_of(home(), data_dir().parent_path()), before);
    EXPECT_EQ(held_items(), 0u);
    // Undo changes the existing entries from "held" to "restored", and the result file drops its
    // held bytes to 0 as well.
    for (const EntryRow& e : history().entries()) EXPECT_EQ(e.result, "restored") << e.path;
    EXPECT_EQ(nlohmann::json::parse(read_text(latest_file()))["held_bytes"], 0);
    EXPECT_EQ(engine({"undo"}).exit_code, 1) << "nothing is held any more";
}

TEST_F(Hold, UndoNeverOverwritesNorWritesThroughALink) {
    write_text(home() / ".Trash/a/x", "held a\n");
    write_text(caches() / "b/y", "held b\n");
    write_text(caches() / "missing-parent/z", "held c\n");
    for (const auto& e : fs::recursive_directory_iterator(home())) set_age(e.path(), 40 * day);
    ASSERT_EQ(engine({"clean", "--yes", "--hold", "7"}).exit_code, 0);

    write_text(home() / ".Trash/a/new", "the user's new a\n");  // the path is taken now
    // The real folder moves aside so that a link can take its path. Putting the two cache items
    // back would then write into elsewhere.
    fs::rename(caches(), home() / "Caches.moved");
    make_dirs(home() / "elsewhere");
    make_symlink(home() / "elsewhere", caches());  // its folder now leads elsewhere
    const auto undo = engine({"undo"});
    EXPECT_EQ(undo.exit_code, 1);
    EXPECT_NE(undo.err.find("HELD " + (home() / ".Trash/a").native() + ": something else is at its path now"),
              std::string::npos)
        << undo.err;
    EXPECT_NE(undo.err.find("its folder leads elsewhere now"), std::string::npos) << undo.err;
    EXPECT_EQ(read_text(home() / ".Trash/a/new"), "the user's new a\n");
    EXPECT_TRUE(fs::is_empty(home() / "elsewhere"));
    // A failed undo gives nothing up: all three items stay held, for a later try.
    EXPECT_EQ(held_items(), 3u);

    // Once the way is clear, the rest comes back, a folder that is gone made again.
    fs::remove(caches());
    fs::remove_all(home() / ".Trash/a");
    // Removing the link left no Library/Caches at all, so this undo has to make the folder again
    // before the cache items can return to it.
    ASSERT_EQ(engine({"undo"}).exit_code, 0);
    EXPECT_EQ(read_text(home() / ".Trash/a/x"), "held a\n");
    EXPECT_EQ(read_text(caches() / "missing-parent/z"), "held c\n");
}

TEST_F(Hold, PurgeByRunAllAndExpiry) {
    // Each call makes a run of its own holding one folder. The age is set after the file is
    // written, since writing it renews the folder's time.
    const auto hold_one = [&](const std::string& name) {
        write_text(home() / ".Trash" / name / "f", name);
        set_age(home() / ".Trash" / name, 40 * day);
        EXPECT_EQ(engine({"clean", "--yes", "--hold", "30"}).exit_code, 0);
    };
    hold_one("first");
    hold_one("second");
    hold_one("third");
    const auto runs = held();
    ASSERT_EQ(runs.size(), 3u);

    // Without arguments purge removes only what is past its time, and these items have 30 days.
    EXPECT_EQ(engine({"purge"}).exit_code, 0);
    EXPECT_EQ(held_items(), 3u) << "no time is up yet";
    // The middle of three runs is the second one whether the list is newest or oldest first.
    const std::string second = std::to_string(runs[1]["run_id"].get<std::int64_t>());
    ASSERT_EQ(engine({"purge", second}).exit_code, 0);
    EXPECT_EQ(held().size(), 2u);
    // Space counts as reclaimed only once the item is purged: the entry turns to "deleted" with 6
    // bytes, the length of the word "second" that the file holds.
    for (const EntryRow& e : history().entries()) {
        if (e.path.ends_with("second")) {
            EXPECT_EQ(e.result, "deleted");
            EXPECT_EQ(e.bytes_reclaimed, 6);
        }
    }
    expire_all();
    // A clean purges what is due before it plans.
    ASSERT_EQ(engine({"clean", "--yes"}).exit_code, 0);
    EXPECT_EQ(held_items(), 0u);

    hold_one("fourth");
    ASSERT_EQ(engine({"purge", "--all"}).exit_code, 0);
    EXPECT_EQ(held_items(), 0u);
    // The run's own folder goes too, not just its items. This run was one of those purged on
    // expiry by the clean above.
    EXPECT_FALSE(fs::exists(data_dir() / "held" / std::to_string(runs[0]["run_id"].get<std::int64_t>())));
}

TEST_F(Hold, DeviceBackupsAreHeldUnlessAskedToDelete) {
    const fs::path backups = home() / "Library/Application Support/MobileSync/Backup";
    write_text(backups / "phone-1/Manifest.db", "phone one\n");
    write_text(backups / "phone-2/Manifest.db", "phone two\n");
    // No --hold is given, yet both backups end up held and not deleted. Their containing folder
    // stays, empty.
    ASSERT_EQ(engine({"clean", "--max", "--yes"}).exit_code, 0);
    EXPECT_TRUE(fs::is_empty(backups));
    const auto runs = held();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["items"], 2);
    const auto until = runs[0]["until"].get<std::int64_t>();
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The default time is seven days; the minute of tolerance covers the time between the clean
    // and this reading of the clock.
    EXPECT_NEAR(static_cast<double>(until - now), 7.0 * day, 60.0);
    ASSERT_EQ(engine({"undo"}).exit_code, 0);
    EXPECT_EQ(read_text(backups / "phone-2/Manifest.db"), "phone two\n");

    // An explicit 0 overrides the default hold, so the backups are deleted at once and nothing is
    // left to undo.
    ASSERT_EQ(engine({"clean", "--max", "--yes", "--hold", "0"}).exit_code, 0);
    EXPECT_TRUE(fs::is_empty(backups));
    EXPECT_EQ(held_items(), 0u);
}

// Killed at any point of a holding clean, every item is in its place or held, and found.
TEST_F(Hold, AHoldingCleanKilledLosesNothing) {
    constexpr int items = 60;
    // With 0 the loop below stops at its first look, so the kill may come before anything has
    // moved; the others let that many items go first.
    for (const int kill_after : {0, 1, 7, 30}) {
        SCOPED_TRACE(kill_after);
        // Both folders are emptied so that nothing held in the round before counts towards this
        // one.
        fs::remove_all(home() / ".Trash");
        fs::remove_all(data_dir() / "held");
        // Every file has its own text, so an item restored to another's path would be caught at
        // the end.
        for (int i = 0; i < items; ++i) write_text(home() / ".Trash" / numbered("item", i) / "f", numbered("x", i));
        ProgramOptions o;
        o.env["HOME"] = home().string();
        o.env["PATH"] = tools().path_env();
        const pid_t pid = start_program(engine_path(), {"clean", "--yes", "--hold", "7"}, o);
        // Counts what has been moved so far, item by item, and kills the engine there.
        for (;;) {
            std::size_t moved = 0;
            std::error_code ec;
            // The engine may not have made the folder yet and changes it during the walk. The
            // error code turns such a failure into a short count instead of an exception, and the
            // next pass counts again.
            for (auto it = fs::recursive_directory_iterator(data_dir() / "held", ec);
                 !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
                // Depth 0 is a run's folder and depth 1 its items, whose names have no extension;
                // the receipts beside them do and are not counted.
                if (it.depth() == 1 && it->path().extension().empty()) ++moved;
            }
            int status = 0;
            // The second condition ends the wait when the engine finishes before that many items
            // are seen.
            if (moved >= static_cast<std::size_t>(kill_after) || ::waitpid(pid, &status, WNOHANG) == pid) break;
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        std::size_t in_place = 0;
        for (int i = 0; i < items; ++i) in_place += fs::exists(home() / ".Trash" / numbered("item", i) / "f") ? 1 : 0;
        // An item lost in the move would make the sum fall short of 60, and one both in place and
        // held would make it exceed 60.
        EXPECT_EQ(in_place + held_items(), static_cast<std::size_t>(items));
        const auto undo = engine({"undo"});
        // If every item is still in place there is nothing held, and undo then rightly ends with
        // 1, so its exit code is checked only when something is gone.
        if (in_place < items) {
            EXPECT_EQ(undo.exit_code, 0) << undo.err;
        }
        for (int i = 0; i < items; ++i) {
            EXPECT_EQ(read_text(home() / ".Trash" / numbered("item", i) / "f"), numbered("x", i));
        }
    }
}

}  // namespace
}  // namespace kuzo::test
