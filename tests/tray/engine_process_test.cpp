// Locating, starting and signalling the engine child, outside the UI.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_home.hpp"
#include "tray/app_paths.hpp"
#include "tray/engine_process.hpp"
#include "tray/resources.hpp"
#include "tray_fixture.hpp"

namespace kuzo::tray::test {
namespace {

using kuzo::test::make_dirs;
using kuzo::test::read_text;
using kuzo::test::TempDir;
using kuzo::test::write_text;

// The cases share one folder and run in order, each putting something else under the engine's
// name. The bare name is the fallback answer, a full path the answer when the entry counts.
TEST(LocateEngine, UsesTheEngineBesideTheExecutableOnlyWhenItIsARegularFile) {
    TempDir dir;
    const auto macos = dir.path() / "App/Contents/MacOS";
    make_dirs(macos);
    const auto exe = macos / "kuzo-cleaner-tray";

    EXPECT_EQ(locate_engine(exe), "kuzo-cleaner-engine") << "nothing beside the executable";

    make_dirs(macos / "kuzo-cleaner-engine");
    EXPECT_EQ(locate_engine(exe), "kuzo-cleaner-engine") << "a folder is not the engine";
    fs::remove(macos / "kuzo-cleaner-engine");

    fs::create_symlink(KUZO_ENGINE_PATH, macos / "kuzo-cleaner-engine");
    EXPECT_EQ(locate_engine(exe), (macos / "kuzo-cleaner-engine").string()) << "a link to a regular file counts";
    // The link has to go before the next case writes under the same name: opening it for writing
    // would follow the link and overwrite the built engine.
    fs::remove(macos / "kuzo-cleaner-engine");

    write_text(macos / "kuzo-cleaner-engine", "");
    // An empty file is enough, because the decision rests on the type of the entry and not on what
    // it contains.
    EXPECT_EQ(locate_engine(exe), (macos / "kuzo-cleaner-engine").string());

    EXPECT_EQ(locate_engine(std::nullopt), "kuzo-cleaner-engine") << "executable path unknown";
    // The parent of "/" is "/" again in std::filesystem, so the root needs its own answer.
    EXPECT_EQ(locate_engine(fs::path("/")), "kuzo-cleaner-engine") << "no folder above the root";
}

// Needs the bundle to be built first; without a regular engine file in it the bare name would come
// back.
TEST(LocateEngine, FindsTheEngineInTheBuiltBundle) {
    const auto exe = fs::path(KUZO_BUNDLE_DIR) / "Contents/MacOS/kuzo-cleaner-tray";
    EXPECT_EQ(locate_engine(exe), (fs::path(KUZO_BUNDLE_DIR) / "Contents/MacOS/kuzo-cleaner-engine").string());
}

// The path is worked out from the text alone, as none of these folders need exist. Two names are
// dropped: /b/Contents/MacOS/app gives /b/Contents, then Resources is added.
TEST(ResourcePath, IsTheResourcesFolderBesideTheExecutablesFolder) {
    EXPECT_EQ(resource_path("/b/Contents/MacOS/app", "frame-00.png"), fs::path("/b/Contents/Resources/frame-00.png"));
    EXPECT_EQ(resource_path("/MacOS/app", "x.png"), fs::path("/Resources/x.png"));
    EXPECT_EQ(resource_path("/app", "x.png"), std::nullopt) << "fewer than two ancestors";
    EXPECT_EQ(resource_path("/", "x.png"), std::nullopt);
}

TEST(EngineProcess, StartsWithItsArgumentsNullStreamsAndInheritedSurroundings) {
    TempDir dir;
    const auto report = dir.path() / "report";
    const auto script = dir.path() / "fake-engine";
    // The script looks up its streams before the braces send its output to the report, or stream 1
    // would show the report file. `$$` stays the pid of the main shell inside `$(...)`, so the
    // links read are its own and not the pipe of the substitution.
    write_text(script,
               "#!/bin/sh\n"
               "streams=$(for fd in 0 1 2; do /bin/readlink /proc/$$/fd/$fd; done)\n"
               "{ printf '%s|' \"$@\"; echo; /bin/pwd; echo \"$KUZO_FAKE_ENGINE_MARK\"; echo \"$streams\"; }"
               " > \"$KUZO_FAKE_ENGINE_REPORT\"\n");
    fs::permissions(script, fs::perms::owner_all);
    ::setenv("KUZO_FAKE_ENGINE_REPORT", report.c_str(), 1);
    ::setenv("KUZO_FAKE_ENGINE_MARK", "inherited", 1);
    const auto cwd = fs::current_path();
    fs::current_path(dir.path());

    auto child = EngineProcess::spawn(script.string(), {"clean", "--max", "--yes"});
    // Restored before the first ASSERT, so a failed start cannot leave later tests in a folder
    // that is about to be deleted. The child keeps the folder it was started in.
    fs::current_path(cwd);
    ASSERT_TRUE(child.has_value()) << child.error().report();
    wait_for_exit(child->pid());
    EXPECT_TRUE(child->try_reap());
    ::unsetenv("KUZO_FAKE_ENGINE_REPORT");
    ::unsetenv("KUZO_FAKE_ENGINE_MARK");

    // `printf '%s|'` repeats its format for each argument, which shows where one ends. The folder
    // is made canonical because pwd may print it with links resolved.
    EXPECT_EQ(read_text(report), "clean|--max|--yes|\n" + fs::canonical(dir.path()).string() +
                                     "\ninherited\n/dev/null\n/dev/null\n/dev/null\n");
}

// An app started from the Finder has launchd's PATH, without Homebrew's and Docker's folders.
TEST(EngineProcess, TheEnginesPathReachesHomebrewAndDocker) {
    TempDir dir;
    const auto report = dir.path() / "path";
    const auto script = dir.path() / "fake-engine";
    write_text(script, "#!/bin/sh\nprintf '%s' \"$PATH\" > '" + report.string() + "'\n");
    fs::permissions(script, fs::perms::owner_all);
    const char* saved = std::getenv("PATH");
    // Copied into a string, because the pointer from getenv may no longer be valid once setenv
    // changes the variable.
    const std::optional<std::string> path = saved ? std::optional<std::string>(saved) : std::nullopt;

    // Missing folders are added at the end, Homebrew's first, so the app's own order wins. Entries
    // are compared whole: a trailing slash still matches, but /opt/homebrew/bin/x does not stand
    // for /opt/homebrew/bin. An empty PATH gains no leading colon, which would mean the current
    // folder.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/usr/bin:/bin:/usr/sbin:/sbin", "/usr/bin:/bin:/usr/sbin:/sbin:/opt/homebrew/bin:/usr/local/bin"},
        {"/usr/local/bin:/usr/bin", "/usr/local/bin:/usr/bin:/opt/homebrew/bin"},
        {"/usr/bin:/usr/local/bin/:/opt/homebrew/bin", "/usr/bin:/usr/local/bin/:/opt/homebrew/bin"},
        {"/opt/homebrew/bin/x:/bin", "/opt/homebrew/bin/x:/bin:/opt/homebrew/bin:/usr/local/bin"},
        {"", "/opt/homebrew/bin:/usr/local/bin"},
    };
    for (const auto& [app_path, engine_path] : cases) {
        ::setenv("PATH", app_path.c_str(), 1);
        auto child = EngineProcess::spawn(script.string(), {"clean", "--max", "--yes"});
        if (path) ::setenv("PATH", path->c_str(), 1);
        ASSERT_TRUE(child.has_value()) << child.error().report();
        // The report is complete only once the script has exited; reading earlier could find it
        // absent or left from the case before.
        wait_for_exit(child->pid());
        EXPECT_EQ(read_text(report), engine_path) << "app PATH: " << app_path;
    }
}

TEST(EngineProcess, SpawnFailureCarriesTheSystemError) {
    const char* saved = std::getenv("PATH");
    const std::optional<std::string> path = saved ? std::optional<std::string>(saved) : std::nullopt;
    TempDir empty;
    ::setenv("PATH", empty.path().c_str(), 1);
    // The failure to execute must come back from `spawn` itself, not as a child that starts and
    // then exits.
    auto child = EngineProcess::spawn("kuzo-cleaner", {});
    if (path) ::setenv("PATH", path->c_str(), 1);
    ASSERT_FALSE(child.has_value());
    EXPECT_EQ(child.error().message(), "No such file or directory (os error 2)");
}

// A child that ignores its arguments and runs until it is signalled.
class LongChild : public ::testing::Test {
protected:
    void SetUp() override {
        // `exec` turns the shell into sleep under the same pid. Without it, signals would reach
        // the shell alone and sleep could live on after it.
        write_text(script_, "#!/bin/sh\nexec /bin/sleep 600\n");
        fs::permissions(script_, fs::perms::owner_all);
    }
    EngineProcess spawn() {
        auto child = EngineProcess::spawn(script_.string(), {});
        // EXPECT and not ASSERT, which returns without a value and so does not compile in a
        // function that returns one.
        EXPECT_TRUE(child.has_value());
        return std::move(*child);
    }
    // Declared before `script_`, whose initializer uses it; members are initialized in the order
    // of declaration.
    TempDir dir_;
    fs::path script_ = dir_.path() / "long-engine";
};

TEST_F(LongChild, PauseStopsTheProcessAndResumeContinuesIt) {
    auto child = spawn();
    child.pause();
    // A signal takes effect some time after it is sent, so the state is read only after this wait.
    wait_for_stop(child.pid());
    EXPECT_EQ(process_state(child.pid()), 'T');
    EXPECT_FALSE(child.try_reap()) << "a stopped child has not exited";
    child.resume();
    wait_for_continue(child.pid());
    // A continued process may be running or asleep, so the check is only that it is no longer
    // stopped.
    EXPECT_NE(process_state(child.pid()), 'T');
    EXPECT_FALSE(child.try_reap());
}

// A stopped process does not act on SIGTERM until it is continued, so the paused round would hang
// or leave the child alive if `stop` merely sent that signal and waited.
TEST_F(LongChild, StopTerminatesAndWaitsEvenWhenPaused) {
    for (const bool paused : {false, true}) {
        auto child = spawn();
        const pid_t pid = child.pid();
        if (paused) {
            child.pause();
            wait_for_stop(pid);
        }
        child.stop();
        EXPECT_TRUE(process_gone(pid)) << "paused=" << paused;
        EXPECT_TRUE(child.try_reap()) << "nothing left to wait for";
    }
}

TEST_F(LongChild, DroppingARunningOrStoppedChildKillsAndReapsIt) {
    for (const bool paused : {false, true}) {
        pid_t pid = -1;
        {
            // The inner scope ends the child's life by its destructor alone. The pid is kept
            // outside it to check afterwards that not even a zombie is left.
            auto child = spawn();
            pid = child.pid();
            if (paused) {
                child.pause();
                wait_for_stop(pid);
            }
        }
        EXPECT_TRUE(process_gone(pid)) << "paused=" << paused;
    }
}

TEST_F(LongChild, ReapingAnExitedChildReportsTheExitOnce) {
    auto child = spawn();
    const pid_t pid = child.pid();
    ::kill(pid, SIGKILL);
    wait_for_exit(pid);
    // State Z shows that `wait_for_exit` saw the exit without collecting it, which leaves the
    // status for `try_reap` to take.
    EXPECT_EQ(process_state(pid), 'Z');
    EXPECT_TRUE(child.try_reap());
    EXPECT_TRUE(process_gone(pid));
}

}  // namespace
}  // namespace kuzo::tray::test
