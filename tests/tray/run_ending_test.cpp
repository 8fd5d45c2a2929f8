// How a run ends from the menu: "Стоп", "Выход" and "Пауза" reach everything the
// engine started, and "Стоп" returns within a few seconds whatever the engine does.

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "tray/app_paths.hpp"
#include "tray_fixture.hpp"

namespace kuzo::tray::test {
namespace {

using namespace std::chrono_literals;
using kuzo::test::entries_in;
using kuzo::test::eventually;
using kuzo::test::live_in_group;
using kuzo::test::parent_process;
using kuzo::test::process_dead;
using kuzo::test::read_pid_file;
using kuzo::test::sleep_ms;

constexpr int slow_files = 400;

// Kills `pid` (and the group it leads) if the test is still waiting after `limit`,
// so that a "Стоп" that hangs fails the test instead of blocking it for ever.
class Watchdog {
public:
    Watchdog(pid_t pid, std::chrono::seconds limit)
        : thread_([this, pid, limit] {
              std::unique_lock lock(mutex_);
              if (!done_changed_.wait_for(lock, limit, [this] { return done_; }) && pid > 0) {
                  ::kill(-pid, SIGKILL);
                  ::kill(pid, SIGKILL);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_changed_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_changed_;
    bool done_ = false;
    std::thread thread_;
};

class RunEnding : public TrayTest {
protected:
    void SetUp() override {
        TrayTest::SetUp();
        if (HasFatalFailure()) return;
        start_app();
    }

    // A `brew` that deletes the files of slow/ one by one, 20 ms apart, leaving its
    // process id in brew.pid: an outside program that is still working when "Стоп" comes.
    void use_slow_brew() {
        for (int i = 0; i < slow_files; ++i) kuzo::test::write_file(slow() / std::to_string(i), 1);
        fs::remove(brew_pid_file());
        replace_tool("brew", "echo $$ > '" + brew_pid_file().string() + "'\n" + "for f in '" + slow().string() +
                                 "'/*; do /bin/rm -f \"$f\"; /bin/sleep 0.02; done\n");
    }
    void replace_tool(const std::string& name, const std::string& body) {
        kuzo::test::write_text(tools() / name, "#!/bin/sh\n" + body);
        ::chmod((tools() / name).c_str(), 0755);
    }
    fs::path slow() const { return home() / "slow"; }
    fs::path brew_pid_file() const { return home() / "brew.pid"; }

    pid_t start_engine() {
        choose("Старт очистки");
        EXPECT_GT(controller().run().pid(), 0);
        return controller().run().pid();
    }
    // The slow brew's process id, once it has deleted something.
    pid_t brew_at_work() {
        const pid_t brew = read_pid_file(brew_pid_file());
        EXPECT_GT(brew, 0) << "brew never started";
        EXPECT_TRUE(eventually([&] { return entries_in(slow()) < slow_files; }));
        return brew;
    }

    void expect_idle() {
        EXPECT_EQ(controller().run().pid(), -1);
        EXPECT_NE(controller().run().state(), EngineRun::State::paused);
        EXPECT_EQ(status_title(), "Kz");
        EXPECT_EQ(start_title(), "Старт очистки");
    }
};

TEST_F(RunEnding, StopAndQuitLeaveNothingRunningAndNothingMoreIsDeleted) {
    for (const std::string item : {"Стоп", "Выход"}) {
        SCOPED_TRACE(item);
        use_slow_brew();
        const pid_t engine = start_engine();
        const pid_t brew = brew_at_work();

        choose(item);
        const std::size_t left = entries_in(slow());
        EXPECT_TRUE(process_gone(engine)) << "the engine is reaped";
        EXPECT_TRUE(process_dead(brew)) << "the engine's brew is ended too";
        EXPECT_EQ(live_in_group(engine), std::vector<pid_t>{}) << "nothing of the run's group runs on";
        sleep_ms(600);
        EXPECT_EQ(entries_in(slow()), left) << "nothing is deleted after " << item;
        EXPECT_GT(left, 0u);
        expect_idle();
    }
}

TEST_F(RunEnding, PauseStopsWhatTheEngineStartedAndResumeContinuesIt) {
    use_slow_brew();
    const pid_t engine = start_engine();
    const pid_t brew = brew_at_work();

    choose("Пауза");
    wait_for_stop(engine);
    // Stopped; or, when the stop came between a vfork and the child's exec, waiting in vfork
    // (state D) for that child, which is stopped: held all the same.
    const auto held = [&](pid_t pid) {
        const char state = process_state(pid);
        if (state == 'T') return true;
        if (state != 'D') return false;
        const auto group = live_in_group(engine);
        return std::ranges::any_of(group, [&](pid_t p) { return parent_process(p) == pid && process_state(p) == 'T'; });
    };
    // A generous limit: a process in the middle of an unlink may wait for the disk before it stops.
    EXPECT_TRUE(eventually([&] { return std::ranges::all_of(live_in_group(engine), held); }, 15s))
        << "everything of the run is paused with the engine";
    EXPECT_TRUE(held(brew)) << "brew is paused with the engine";
    const std::size_t left = entries_in(slow());
    sleep_ms(300);
    EXPECT_EQ(entries_in(slow()), left) << "a paused run deletes nothing";

    choose("Продолжить");
    EXPECT_TRUE(eventually([&] { return entries_in(slow()) < left; })) << "brew carries on";
    choose("Стоп");
    EXPECT_TRUE(process_dead(brew));
}

struct HangCase {
    const char* name;
    std::function<void(RunEnding&)> before_start;  // with the app's signal state to restore after
    std::function<void(pid_t engine)> after_start;
};

// An engine that takes no notice of SIGTERM.
constexpr const char* stubborn_engine = "#!/bin/sh\ntrap '' TERM\nwhile :; do /bin/sleep 0.05; done\n";

TEST_F(RunEnding, StopReturnsWithinSecondsAndLeavesNothingRunning) {
    kuzo::test::TempDir stubborn_app;
    kuzo::test::write_text(stubborn_app.path() / "kuzo-cleaner-engine", stubborn_engine);
    ::chmod((stubborn_app.path() / "kuzo-cleaner-engine").c_str(), 0755);

    struct sigaction default_term {};
    ::sigaction(SIGTERM, nullptr, &default_term);
    const auto ignore_term = [](RunEnding&) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGTERM, &ignore, nullptr);
    };
    const auto block_term = [](RunEnding&) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    };
    const std::vector<HangCase> cases{
        {"engine stopped by someone else",
         {},
         [](pid_t engine) {
             ::kill(engine, SIGSTOP);
             wait_for_stop(engine);
         }},
        {"app started with SIGTERM ignored", ignore_term, {}},
        {"app started with SIGTERM blocked", block_term, {}},
        {"engine ignores SIGTERM", [&](RunEnding&) { set_executable(stubborn_app.path() / "kuzo-cleaner-tray"); },
         [](pid_t) { sleep_ms(100); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before_start) c.before_start(*this);
        const pid_t engine = start_engine();
        // The app's own signal state goes back to normal; the engine keeps what it was given.
        ::sigaction(SIGTERM, &default_term, nullptr);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        set_executable(bundle_executable());
        ASSERT_GT(engine, 0);
        if (c.after_start) c.after_start(engine);

        const auto began = std::chrono::steady_clock::now();
        {
            const Watchdog watchdog(engine, 20s);
            choose("Стоп");
        }
        const auto took = std::chrono::steady_clock::now() - began;
        EXPECT_LT(took, 8s) << "the main thread was blocked";
        EXPECT_TRUE(process_gone(engine));
        EXPECT_EQ(live_in_group(engine), std::vector<pid_t>{});
        expect_idle();
    }
}

// An engine that records the run as stopped when it gets SIGTERM, with the id in `id` beside it,
// and answers a check at once.
std::string engine_recording_a_stop(const fs::path& dir) {
    const std::string d = "'" + dir.string() + "'";
    return "#!/bin/sh\n"
           "case \"$1\" in scan) printf '%s\\n' "
           "'{\"total_bytes\":0,\"disk_total\":1000,\"free_bytes\":500}'; exit 0 ;; esac\n"
           "data=\"$HOME/Library/Application Support/Kuzo-Cleaner\"\n"
           "stopped() {\n"
           "  read id < " +
           d +
           "/id\n"
           "  /bin/mkdir -p \"$data\"\n"
           "  printf '{\"id\":%s,\"free_before\":10737418240,\"free_after\":10737418240,"
           "\"discovered_bytes\":3221225472,\"reclaimed_bytes\":0,\"deleted_bytes\":1073741824,"
           "\"files_deleted\":2,\"dirs_deleted\":1,\"files_removed\":120000,\"folders_removed\":800,"
           "\"skipped\":0,\"errors\":0,\"duration_ms\":4000,\"status\":\"stopped\","
           "\"categories\":[{\"category\":\"Trash\",\"bytes\":1073741824}]}' $id > \"$data/latest-result.json\"\n"
           "  exit 143\n"
           "}\n"
           "trap stopped TERM\n"
           ": > " +
           d +
           "/started\n"
           "while :; do /bin/sleep 0.05; done\n";
}

// After "Стоп" the app reads the latest result: a run that recorded what it removed until the stop
// is shown like one that ended by itself; a result no newer than the one before the run is not.
TEST_F(RunEnding, AStoppedRunThatRecordedItsResultIsShown) {
    kuzo::test::TempDir bundle;
    kuzo::test::write_text(bundle.path() / "kuzo-cleaner-engine", engine_recording_a_stop(bundle.path()));
    ::chmod((bundle.path() / "kuzo-cleaner-engine").c_str(), 0755);
    set_executable(bundle.path() / "kuzo-cleaner-tray");
    const fs::path data = home() / "Library/Application Support/Kuzo-Cleaner";
    kuzo::test::make_dirs(data);
    // The result of an earlier run, id 6.
    kuzo::test::write_text(data / "latest-result.json",
                           R"({"id":6,"free_before":1,"free_after":2,"discovered_bytes":3,"reclaimed_bytes":1,)"
                           R"("files_deleted":0,"dirs_deleted":0,"skipped":0,"errors":0,"duration_ms":5,)"
                           R"("status":"completed"})");

    for (const auto& [id, shown] : {std::pair{"6", false}, std::pair{"7", true}}) {
        SCOPED_TRACE(id);
        kuzo::test::write_text(bundle.path() / "id", std::string(id) + "\n");
        fs::remove(bundle.path() / "started");
        start_engine();
        ASSERT_TRUE(eventually([&] { return fs::exists(bundle.path() / "started"); })) << "the engine never began";
        choose("Стоп");
        expect_idle();
        EXPECT_EQ(controller().result_popup().window().raw() != nullptr, shown);
        if (!shown) {
            EXPECT_EQ(check_line().find("Освобождено"), std::string::npos) << check_line();
            continue;
        }
        const auto popup = standin::window_info(controller().result_popup().window().raw());
        const auto all = standin::texts(popup.content);
        const auto after = [&](std::string_view caption) {
            const auto found = std::ranges::find(all, caption);
            return found == all.end() || found + 1 == all.end() ? std::string("<none>") : *(found + 1);
        };
        EXPECT_EQ(after("ОЧИСТКА ОСТАНОВЛЕНА"), "Остановлена до завершения — удалённое сохранено в статистике");
        EXPECT_EQ(after("ОСВОБОЖДЕНО"), "1.00 GB");
        EXPECT_EQ(after("1.00 GB"), "свободное место: +0 B");
        EXPECT_EQ(after("ФАЙЛЫ"), "120000");
        EXPECT_EQ(after("КАТАЛОГИ"), "800");
        EXPECT_EQ(check_line(), "Освобождено: 1 ГБ · свободное место: +0 Б");
    }
}

}  // namespace
}  // namespace kuzo::tray::test
