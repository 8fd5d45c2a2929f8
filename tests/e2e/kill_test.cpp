/*
 * Starts the engine as a child process, stops it with signals at different moments and checks what
 * it leaves behind: a readable history, a whole latest-result file and no outside program still at
 * work. The first test kills real cleans after growing delays and compares the result file with
 * the last run in the history. The other two put slow fake tools in place of the real ones, so
 * that the signal arrives while the engine waits for one of them. Each child must be waited for
 * before its files are read.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "e2e/engine_fixture.hpp"
#include "e2e/history_reader.hpp"
#include "support/processes.hpp"
#include "history/latest_result.hpp"

namespace kuzo::test {
namespace {

// Adds a Trash large enough to be interrupted and a way to start a clean without waiting for it.
class KilledRun : public EngineTest {
protected:
    // Many small entries so that the run spends a while inside the file cleaners.
    void fill_trash(int folders, int files_each) {
        // Names repeat from call to call, so after a killed run this fills the same folders again,
        // whatever was left in them.
        for (int d = 0; d < folders; ++d) {
            const auto dir = home() / ".Trash" / fmt::format("d{}", d);
            for (int f = 0; f < files_each; ++f) write_file(dir / fmt::format("f{}", f), 16);
        }
    }

    // Returns at once with the process id; the caller has to send any signal and call waitpid.
    pid_t start_engine(bool max = false) {
        return spawn_engine(max ? std::vector<std::string>{"clean", "--yes", "--max"}
                                : std::vector<std::string>{"clean", "--yes"});
    }
};

TEST_F(KilledRun, LeavesAConsistentHistoryAndAWholeResultFile) {
    // A first complete run gives a previous latest-result file to protect.
    write_file(home() / ".Trash/first", 10);
    ASSERT_EQ(engine({"clean", "--yes"}).exit_code, 0);
    const auto latest = data_dir() / "latest-result.json";
    auto previous = history::parse_cleanup_result(read_text(latest));
    ASSERT_TRUE(previous.has_value());

    // The delays range from a kill right after the start to one well into the work of deleting
    // 4000 files (40 folders of 100).
    const std::chrono::milliseconds delays[] = {std::chrono::milliseconds(0), std::chrono::milliseconds(5),
                                                std::chrono::milliseconds(20), std::chrono::milliseconds(60),
                                                std::chrono::milliseconds(150)};
    for (const int sig : {SIGKILL, SIGTERM}) {
        for (const auto delay : delays) {
            fill_trash(40, 100);
            const pid_t pid = start_engine();
            std::this_thread::sleep_for(delay);
            ::kill(pid, sig);
            // A run that finished before the signal is a valid outcome too, so the checks below
            // ask for the status and do not assume a kill.
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            const std::string label =
                "signal " + std::to_string(sig) + " after " + std::to_string(delay.count()) + " ms";

            HistoryReader h(data_dir() / "history.sqlite3");
            EXPECT_EQ(h.integrity(), "ok") << label;
            const auto runs = h.runs();
            ASSERT_FALSE(runs.empty()) << label;
            const auto text = read_text(latest);
            auto now = history::parse_cleanup_result(text);
            ASSERT_TRUE(now.has_value()) << label << ": " << text;
            // The last row may belong to an earlier run, as a kill can land before the new one is
            // recorded. Only a newer row still marked running proves that an interrupted run left
            // the file alone.
            if (WIFSIGNALED(status) && runs.back().id > previous->id && runs.back().status == "running") {
                // The run died before finishing: the file still describes the earlier run, whole.
                EXPECT_EQ(now->id, previous->id) << label;
            }
            EXPECT_TRUE(now->id == previous->id || now->id == runs.back().id) << label;
            // If the file describes the last run, the history must already have closed that run;
            // the opposite order could leave a result for a run that still looks active.
            if (now->id == runs.back().id) {
                EXPECT_NE(runs.back().status, "running") << label;
            }
            // A completed run becomes the new result to protect in the next round.
            previous = now;
        }
    }
}

// SIGTERM to the engine alone, while it waits for `brew`: the engine ends brew before it exits.
TEST_F(KilledRun, TerminatingTheEngineEndsTheOutsideProgramItRuns) {
    const auto slow = home() / "slow";
    const auto brew_pid = home() / "brew.pid";
    for (int i = 0; i < 400; ++i) write_file(slow / std::to_string(i), 1);
    // The fake brew writes down its process id, then removes 400 files with a pause of 0.02 s
    // after each. That takes at least 8 s, ample time for the signal to arrive midway.
    tools().add("brew", "echo $$ > '" + brew_pid.string() + "'\nfor f in '" + slow.string() +
                            "'/*; do /bin/rm -f \"$f\"; /bin/sleep 0.02; done");
    for (const char* name : {"which", "docker", "xcrun"}) tools().add_exit(name, 1);

    const pid_t engine = start_engine(true);
    const pid_t brew = read_pid_file(brew_pid);
    ASSERT_GT(brew, 0);
    // Waits for the first deletion, so the signal meets a brew that is really working.
    ASSERT_TRUE(eventually([&] { return entries_in(slow) < 400; }));
    ::kill(engine, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(engine, &status, 0), engine);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "still ends as terminated: " << status;
    EXPECT_TRUE(process_dead(brew)) << "brew outlived the engine";
    // A surviving brew could remove up to about 20 more files in these 400 ms, so an unchanged
    // count shows that the work has stopped.
    const std::size_t left = entries_in(slow);
    sleep_ms(400);
    EXPECT_EQ(entries_in(slow), left);
}

// A stop that comes while an outside program runs ends that program and starts no other one; the
// run is still recorded as stopped.
TEST_F(KilledRun, AStopDuringAnOutsideProgramStartsNoOther) {
    write_file(home() / ".Trash/old", 10);
    // The fake brew itself sends SIGTERM to its parent, which fixes the moment without any timing.
    // exec turns the shell into sleep under the same process id, so ending that one process leaves
    // no sleeper behind.
    tools().add("brew", "kill -TERM $PPID\nexec /bin/sleep 30");
    tools().add_which({"docker", "xcrun"});
    tools().add_exit("docker", 0);
    tools().add_exit("xcrun", 0);
    const pid_t engine = start_engine(true);
    int status = 0;
    ASSERT_EQ(::waitpid(engine, &status, 0), engine);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    // The stop falls in an earlier brew call, so even brew's own cleanup must not follow, nor any
    // call to docker or xcrun.
    for (const std::string& call : tools().calls()) {
        EXPECT_FALSE(call.starts_with("docker") || call.starts_with("xcrun") || call.starts_with("brew cleanup"))
            << call;
    }
    const auto runs = HistoryReader(data_dir() / "history.sqlite3").runs();
    ASSERT_EQ(runs.size(), 1u);
    // The engine ends by the signal, yet first closes its run as stopped. The Trash was emptied
    // before brew was called, and that work stands.
    EXPECT_EQ(runs[0].status, "stopped");
    EXPECT_FALSE(fs::exists(home() / ".Trash/old"));
}

}  // namespace
}  // namespace kuzo::test
