// A clean that ends early (a signal, a history it cannot write, a broken output pipe) may leave
// removals without an entry in the history, but never more than one per removal thread.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/mount.h>
#endif

#include <gtest/gtest.h>
#include <SQLiteCpp/SQLiteCpp.h>

#include <chrono>
#include <fmt/format.h>
#include <set>
#include <thread>

#include "e2e/engine_fixture.hpp"
#include "e2e/history_reader.hpp"
#include "history/latest_result.hpp"
#include "support/platform.hpp"

namespace kuzo::test {
namespace {

// Number of subfolders in the large item. A count below it shows that removal has begun.
constexpr int big_folders = 40;

class EarlyEnd : public EngineTest, public ::testing::WithParamInterface<int> {
protected:
    int threads() const { return GetParam(); }
    fs::path trash() const { return home() / ".Trash"; }

    // One large first item (removed for a while) and `small` one-byte files after it.
    void build_trash(int small, bool big = true) {
        if (big) {
            for (int d = 0; d < big_folders; ++d) {
                for (int f = 0; f < 100; ++f)
                    write_file(trash() / "big" / fmt::format("d{}", d) / fmt::format("f{}", f), 10);
            }
        }
        for (int i = 0; i < small; ++i) write_file(trash() / fmt::format("s{:04}", i), 1);
        small_ = small;
    }

    // Returns while the engine is still running, unlike engine(), so that a test can signal it or
    // lock its history. The caller has to collect the process with wait_exit.
    int start_clean(int stdout_fd = -1, std::vector<std::string> args = {"clean", "--yes"}) {
        ProgramOptions o;
        o.env["HOME"] = home().string();
        o.env["PATH"] = tools().path_env();
        o.env["KUZO_THREADS"] = std::to_string(threads());
        return start_program(engine_path(), args, o, stdout_fd);
    }

    // True once the engine has begun on the large item; false when it exited first.
    bool wait_until_big_is_being_removed(pid_t pid) {
        for (;;) {
            std::error_code ec;
            std::size_t left = 0;
            for (auto it = fs::directory_iterator(trash() / "big", ec); !ec && it != fs::directory_iterator();
                 it.increment(ec)) {
                ++left;
            }
            // An error here means that the folder can no longer be listed, which counts as begun,
            // just like 39 or fewer folders left.
            if (ec || left < big_folders) return true;
            int status = 0;
            // A process can be reaped only once, so a status collected here is kept for wait_exit.
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                reaped_ = status;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    int wait_exit(pid_t pid) {
        // Taking the kept status also clears it, so a later call waits for its own process.
        if (reaped_) return *std::exchange(reaped_, std::nullopt);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    }

    // Items touched by the run (gone, or the large one partly emptied) that have no history entry.
    int removed_without_entry() {
        std::set<std::string> recorded;
        if (fs::exists(data_dir() / "history.sqlite3")) {
            for (const auto& e : HistoryReader(data_dir() / "history.sqlite3").entries()) recorded.insert(e.path);
        }
        int n = 0;
        const auto count = [&](const fs::path& p, bool touched) {
            if (touched && !recorded.contains(p.string())) ++n;
        };
        std::error_code ec;
        std::size_t big_left = 0;
        for (auto it = fs::directory_iterator(trash() / "big", ec); !ec && it != fs::directory_iterator();
             it.increment(ec)) {
            ++big_left;
        }
        if (had_big_) count(trash() / "big", ec || big_left < big_folders);
        for (int i = 0; i < small_; ++i) {
            const fs::path p = trash() / fmt::format("s{:04}", i);
            count(p, !fs::exists(fs::symlink_status(p)));
        }
        return n;
    }

    int small_left() const {
        int n = 0;
        for (int i = 0; i < small_; ++i) n += fs::exists(trash() / fmt::format("s{:04}", i)) ? 1 : 0;
        return n;
    }

    int small_ = 0;
    bool had_big_ = true;
    std::optional<int> reaped_;
};

TEST_P(EarlyEnd, TerminatedDuringALargeItem) {
    build_trash(100);
    const pid_t pid = start_clean();
    ASSERT_TRUE(wait_until_big_is_being_removed(pid)) << "the run ended before the large item was reached";
    ::kill(pid, SIGTERM);
    const int status = wait_exit(pid);
    // The run has to die from the signal itself; an ordinary exit with an error code does not
    // pass.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    // Each thread may have removed one item whose entry is not yet written: at most 1 with one
    // thread and 4 with four.
    EXPECT_LE(removed_without_entry(), threads());
}

std::uint64_t bytes_below(const fs::path& folder) {
    std::uint64_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file()) n += it->file_size();
    }
    return n;
}

// A stop from the user (the app's "Стоп", Ctrl-C, a closed terminal) is no crash: what went is
// recorded, nothing more starts, and the run is finished as stopped before the engine ends as the
// signal would have ended it.
TEST_P(EarlyEnd, AStopIsRecordedAndFinished) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(fmt::format("signal {}", sig));
        fs::remove_all(trash());
        fs::remove_all(data_dir());
        build_trash(30);
        set_age(trash() / "big", 40 * 86400);
        struct stat aged {};
        ASSERT_EQ(::lstat((trash() / "big").c_str(), &aged), 0);
        const pid_t pid = start_clean();
        ASSERT_TRUE(wait_until_big_is_being_removed(pid)) << "the run ended before the large item was reached";
        ::kill(pid, sig);
        const int status = wait_exit(pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;

        HistoryReader h(data_dir() / "history.sqlite3");
        const auto runs = h.runs();
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].status, "stopped");
        EXPECT_TRUE(runs[0].finished);
        const auto entries = h.entries();
        ASSERT_EQ(entries.size(), 1u) << "no item after the stopped one starts";
        const EntryRow& big = entries[0];
        EXPECT_EQ(big.path, (trash() / "big").native());
        EXPECT_EQ(big.result, "error");
        EXPECT_EQ(big.error.value_or(""), "stopped before all of it was removed");
        EXPECT_EQ(big.bytes_before, big_folders * 100 * 10);
        EXPECT_EQ(static_cast<std::uint64_t>(big.bytes_reclaimed),
                  static_cast<std::uint64_t>(big.bytes_before) - bytes_below(trash() / "big"));
        EXPECT_GT(big.bytes_reclaimed, 0);
        EXPECT_EQ(small_left(), 30);
        EXPECT_EQ(removed_without_entry(), 0);

        // The next run judges what is left by the age the item had, not by our own unlinks.
        struct stat after {};
        ASSERT_EQ(::lstat((trash() / "big").c_str(), &after), 0);
        EXPECT_EQ(after.st_mtime, aged.st_mtime);

        const auto latest = history::parse_cleanup_result(read_text(data_dir() / "latest-result.json"));
        ASSERT_TRUE(latest.has_value());
        EXPECT_EQ(latest->id, runs[0].id);
        EXPECT_EQ(latest->status.text(), "stopped");
    }
}

// Two signals: the second comes while the first is still being honoured, and ends the engine at
// once. Both are sent while the engine is held, so they arrive one right after the other.
TEST_P(EarlyEnd, ASecondSignalEndsTheEngineAtOnce) {
    build_trash(30);
    const pid_t pid = start_clean();
    ASSERT_TRUE(wait_until_big_is_being_removed(pid)) << "the run ended before the large item was reached";
    ::kill(pid, SIGSTOP);
    ::kill(pid, SIGTERM);
    ::kill(pid, SIGINT);
    ::kill(pid, SIGCONT);
    const int status = wait_exit(pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_TRUE(WTERMSIG(status) == SIGTERM || WTERMSIG(status) == SIGINT) << WTERMSIG(status);
    const auto runs = HistoryReader(data_dir() / "history.sqlite3").runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_FALSE(runs[0].finished);
    EXPECT_LE(removed_without_entry(), threads());
}

TEST_P(EarlyEnd, HistoryLockedByAnotherWriter) {
    build_trash(40);
    const pid_t pid = start_clean();
    ASSERT_TRUE(wait_until_big_is_being_removed(pid)) << "the run ended before the large item was reached";
    {
        SQLite::Database db((data_dir() / "history.sqlite3").string(), SQLite::OPEN_READWRITE, 5000);
        // BEGIN IMMEDIATE takes SQLite's write lock at once, and it is held until the engine has
        // exited, so the engine cannot write entries meanwhile. The 5000 ms timeout above lets
        // this statement wait for a write of the engine that is still under way.
        db.exec("BEGIN IMMEDIATE");
        const int status = wait_exit(pid);
        db.exec("ROLLBACK");
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
    }
    EXPECT_LE(removed_without_entry(), threads());
    // The run has to stop rather than go on removing: with four threads at least 36 of the 40
    // small files must remain.
    EXPECT_GE(small_left(), 40 - threads());
}

TEST_P(EarlyEnd, OutputPipeClosedByItsReader) {
    // `clean --yes -v | head -1`: the reader is gone before most lines are written.
    build_trash(300);
    int fds[2];
    ASSERT_EQ(test::pipe_cloexec(fds), 0);
    ::close(fds[0]);
    // The read end is closed before the engine starts, so its first write to the pipe meets no
    // reader. The outcome does not depend on how fast a real reader would leave.
    const pid_t pid = start_clean(fds[1], {"clean", "--yes", "-v"});
    ::close(fds[1]);
    const int status = wait_exit(pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE);
    EXPECT_LE(removed_without_entry(), threads());
    // Files left over show that the run was cut short and did not finish before the signal.
    EXPECT_GT(small_left(), 0);
}

#if defined(__linux__)
// A small file system mounted over the data folder for the life of the object.
class SmallMount {
public:
    // A failed mount is only noted, so that the test can skip; the destructor unmounts only what
    // was mounted.
    explicit SmallMount(const fs::path& at) : at_(at) {
        make_dirs(at);
        mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=4m") == 0;
    }
    ~SmallMount() {
        if (mounted_) ::umount(at_.c_str());
    }
    // A copy would unmount the same folder a second time.
    SmallMount(const SmallMount&) = delete;
    SmallMount& operator=(const SmallMount&) = delete;
    bool mounted() const { return mounted_; }

    // Fills the file system, then gives back `kib` KiB.
    void leave_free(std::uint64_t kib) {
        const fs::path filler = at_ / "filler";
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        off_t size = 0;
        // Writes whole blocks until one fails for lack of space, adding up what was written.
        for (ssize_t n; (n = ::write(fd, block.data(), block.size())) > 0;) size += n;
        // Cutting the end off the filler frees the space: 48 KiB is 49152 bytes, or 12 of the
        // 4096-byte blocks. The lower bound of 0 covers a filler smaller than the space asked for.
        ASSERT_EQ(::ftruncate(fd, std::max<off_t>(0, size - static_cast<off_t>(kib * 1024))), 0);
        ::close(fd);
    }

private:
    fs::path at_;
    bool mounted_ = false;
};

TEST_P(EarlyEnd, DataFolderDiskFull) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    had_big_ = false;
    // Different amounts of free space let the history run out of room at different points of the
    // run.
    for (const std::uint64_t kib : {48, 64, 96, 160}) {
        SCOPED_TRACE(fmt::format("{} KiB left", kib));
        // The trash lies outside the mount and outlives a round, so leftovers must go before the
        // next one.
        fs::remove_all(trash());
        SmallMount mount(data_dir());
        if (!mount.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
        // A first clean with nothing in the trash sets up the data folder while there is still
        // room. Filling the disk before it would test a failed setup instead.
        ASSERT_EQ(engine({"clean", "--yes"}).exit_code, 0);
        mount.leave_free(kib);
        build_trash(100, false);
        const pid_t pid = start_clean();
        // The exit status is not checked here; what counts is the number of removals without an
        // entry.
        wait_exit(pid);
        fs::remove(data_dir() / "filler");  // room for reading the history
        EXPECT_LE(removed_without_entry(), threads());
    }
}
#endif

// Each test runs once with one thread and once with four, under names such as "4Threads".
INSTANTIATE_TEST_SUITE_P(Threads, EarlyEnd, ::testing::Values(1, 4),
                         [](const auto& param_info) { return fmt::format("{}Threads", param_info.param); });

}  // namespace
}  // namespace kuzo::test
