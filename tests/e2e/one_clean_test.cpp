// Only one clean runs on a home at a time; the others end at once and touch nothing.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fmt/format.h>
#include <thread>

#include "e2e/engine_fixture.hpp"
#include "e2e/history_reader.hpp"

namespace kuzo::test {
namespace {

class OneClean : public EngineTest {
protected:
    fs::path lock_file() const { return data_dir() / "cleanup.lock"; }

    // The process holding the clean lock, 0 when none does.
    pid_t holder() {
        // Without O_CREAT a missing lock file is left missing and counts as no holder. F_GETLK
        // does not report locks of the calling process, and closing any descriptor of the file
        // drops that process's own locks on it, so don't call this while the test itself holds the
        // lock.
        const int fd = ::open(lock_file().c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return 0;
        // The zeroed start and length cover the whole file. If a lock stands in the way, the
        // kernel fills in its type and pid; if none does, it only sets l_type to F_UNLCK.
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        const bool ok = ::fcntl(fd, F_GETLK, &probe) == 0;
        ::close(fd);
        return ok && probe.l_type != F_UNLCK ? probe.l_pid : 0;
    }

    // A clean of 4,000 files in 40 Trash folders, running once this returns.
    pid_t start_long_clean() {
        for (int d = 0; d < 40; ++d) {
            for (int f = 0; f < 100; ++f)
                write_file(home() / ".Trash" / fmt::format("d{}", d) / fmt::format("f{}", f), 16);
        }
        ProgramOptions o;
        o.env["HOME"] = home().string();
        o.env["PATH"] = tools().path_env();
        const pid_t pid = start_program(engine_path(), {"clean", "--yes"}, o);
        int status = 0;
        // The WNOHANG wait ends the loop if the clean finishes early. It also reaps the child, so
        // after a return of 0 there is nothing left to wait for.
        while (holder() != pid) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                ADD_FAILURE() << "the clean ended before it was seen holding the lock";
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return pid;
    }

    // A clean that was turned away may have left no history file at all, which counts as zero
    // runs.
    std::size_t runs() {
        if (!fs::exists(data_dir() / "history.sqlite3")) return 0;
        return HistoryReader(data_dir() / "history.sqlite3").runs().size();
    }
};

TEST_F(OneClean, ASecondCleanEndsAtOnceAndTouchesNothing) {
    // O_CREAT makes the lock file but not the folder it lies in.
    make_dirs(data_dir());
    const int fd = ::open(lock_file().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // The test process takes the lock itself, so the pid in the engine's message has to be
    // getpid().
    struct flock hold {};
    hold.l_type = F_WRLCK;
    hold.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(fd, F_SETLK, &hold), 0);
    write_file(home() / ".Trash/old", 100);

    const auto busy = engine({"clean", "--yes"});
    EXPECT_EQ(busy.exit_code, 1);
    EXPECT_EQ(busy.err, fmt::format("Error: another cleanup is running (pid {})\n", ::getpid()));
    EXPECT_EQ(busy.out, "");
    EXPECT_TRUE(fs::exists(home() / ".Trash/old"));
    EXPECT_EQ(runs(), 0u);

    // Looking is not cleaning: a dry run and a scan still work.
    EXPECT_EQ(engine({"clean", "--dry-run"}).exit_code, 0);
    EXPECT_EQ(engine({"scan"}).exit_code, 0);
    EXPECT_TRUE(fs::exists(home() / ".Trash/old"));

    ::close(fd);
    // Closing the descriptor released the lock but left the file, so the file alone must not block
    // a clean.
    const auto after = engine({"clean", "--yes"});
    EXPECT_EQ(after.exit_code, 0) << after.err;
    EXPECT_FALSE(fs::exists(home() / ".Trash/old"));
    EXPECT_EQ(holder(), 0);
}

TEST_F(OneClean, TwoCleansStartedTogether) {
    const pid_t first = start_long_clean();
    ASSERT_NE(first, 0);

    const auto second = engine({"clean", "--yes"});
    EXPECT_EQ(second.exit_code, 1);
    EXPECT_EQ(second.err, fmt::format("Error: another cleanup is running (pid {})\n", first));

    int status = 0;
    ASSERT_EQ(::waitpid(first, &status, 0), first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    HistoryReader h(data_dir() / "history.sqlite3");
    EXPECT_EQ(h.runs().size(), 1u);
    const auto entries = h.entries();
    // One entry for each of the 40 folders directly in Trash, not for each of the 4,000 files.
    EXPECT_EQ(entries.size(), 40u);
    for (const auto& e : entries) EXPECT_EQ(e.result, "deleted") << e.path;
    EXPECT_TRUE(fs::is_empty(home() / ".Trash"));
}

TEST_F(OneClean, AKilledCleanDoesNotBlockTheNext) {
    const pid_t first = start_long_clean();
    ASSERT_NE(first, 0);
    ::kill(first, SIGKILL);
    int status = 0;
    // The kernel drops the lock when the process ends; waiting makes sure that has happened before
    // the next clean starts.
    ASSERT_EQ(::waitpid(first, &status, 0), first);

    const auto next = engine({"clean", "--yes"});
    EXPECT_EQ(next.exit_code, 0) << next.err;
    EXPECT_TRUE(fs::is_empty(home() / ".Trash"));
}

}  // namespace
}  // namespace kuzo::test
