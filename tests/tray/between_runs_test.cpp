// Between runs the app asks the engine what a run would free: a stand-in engine
// records every call, answers scans with a fixed report and records a run's result.

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "tray/app_paths.hpp"
#include "tray/clock.hpp"
#include "tray/config/config.hpp"
#include "tray/disk_check.hpp"
#include "support/run_program.hpp"
#include "tray_fixture.hpp"

namespace kuzo::tray::test {
namespace {

using config::Settings;

constexpr double minute = 60;
constexpr double hour = 60 * minute;

// 5.2 GiB to free; 8.1 GiB free of 500 GiB is below a tenth.
constexpr const char* report =
    R"({"candidates":[],"categories":[],"total_bytes":5583457484,"disk_total":536870912000,"free_bytes":8697308774})";

// Scans and runs wait while the hold file exists; a run deletes 3.4 GiB while free space grows
// by 1.1 GiB only (another program took some meanwhile); a purge writes purged.json as the
// latest result when there is one. PATH holds only the stand-in tools, so the script uses
// builtins and full paths.
std::string stand_in_engine(const fs::path& dir) {
    const std::string d = "'" + dir.string() + "'";
    return "#!/bin/sh\n"
           "printf '%s\\n' \"$*\" >> " +
           d +
           "/calls\n"
           "while [ -e " +
           d +
           "/hold ]; do /bin/sleep 0.01; done\n"
           "data=\"$HOME/Library/Application Support/Kuzo-Cleaner\"\n"
           "case \"$1\" in\n"
           "scan) printf '%s\\n' '" +
           std::string(report) +
           "' ;;\n"
           "purge) [ -e " +
           d + "/purged.json ] && /bin/cp " + d +
           "/purged.json \"$data/latest-result.json\" ;;\n"
           "clean)\n"
           "  n=0; [ -e " +
           d + "/runs ] && read n < " + d + "/runs; n=$((n + 1)); echo $n > " + d +
           "/runs\n"
           "  /bin/mkdir -p \"$data\"\n"
           "  printf '{\"id\":%s,\"free_before\":1,\"free_after\":1138166334,\"discovered_bytes\":3650722202,"
           "\"reclaimed_bytes\":1138166333,\"deleted_bytes\":3650722202,\"files_deleted\":1,\"dirs_deleted\":0,"
           "\"skipped\":0,\"errors\":0,\"duration_ms\":5,\"status\":\"completed\"}' $n > "
           "\"$data/latest-result.json\" ;;\n"
           "esac\n";
}

class BetweenRuns : public TrayTest {
protected:
    void SetUp() override {
        TrayTest::SetUp();
        if (HasFatalFailure()) return;
        const auto engine = bundle_.path() / "kuzo-cleaner-engine";
        kuzo::test::write_text(engine, stand_in_engine(bundle_.path()));
        ::chmod(engine.c_str(), 0755);
        set_executable(bundle_.path() / "kuzo-cleaner-tray");
    }

    void hold() { std::ofstream(bundle_.path() / "hold").put('1'); }
    void release() { fs::remove(bundle_.path() / "hold"); }

    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        std::ifstream in(bundle_.path() / "calls");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    pid_t check_pid() { return controller().check().pid(); }

    // Lets a running check end (its purge first, when there is one) and the next tick read
    // it. A check the clock started while held stays alive through the ticks that follow,
    // however slow they are.
    void finish_check() {
        ASSERT_GT(check_pid(), 0) << "no check runs";
        release();
        for (int step = 0; step < 2 && check_pid() > 0; ++step) {
            wait_for_exit(check_pid());
            animation_tick();
        }
        ASSERT_EQ(check_pid(), -1);
    }

    fs::path data() const { return home() / "Library/Application Support/Kuzo-Cleaner"; }
    void write_purged_result(const std::string& json) { kuzo::test::write_text(bundle_.path() / "purged.json", json); }

    // "Старт очистки", the engine's exit, and the tick that concludes the run.
    void run_once() {
        choose("Старт очистки");
        ASSERT_GT(controller().run().pid(), 0);
        wait_for_exit(controller().run().pid());
        animation_tick();
    }

    void save(const Settings& settings) { ASSERT_TRUE(config::save(settings).has_value()); }

private:
    kuzo::test::TempDir bundle_;
};

TEST_F(BetweenRuns, FirstTickChecksInTheBackgroundWithTheRunsSettings) {
    Settings settings;
    settings.macos.trash = false;
    settings.browsers.chrome = false;
    settings.macos.logs_min_age_days = 30;
    save(settings);
    hold();
    start_app();
    EXPECT_EQ(check_line(), "") << "nothing before the first check";

    animation_tick();
    ASSERT_GT(check_pid(), 0);
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(check_pid())), background_niceness);
    EXPECT_EQ(check_line(), "Проверка…");
    EXPECT_EQ(menu_titles().front(), "Старт очистки");

    release();
    finish_check();
    EXPECT_EQ(calls(), std::vector<std::string>{
                           "scan --json --max --skip Trash --min-age Logs=30 --keep ~/Library/Caches/Google/Chrome"});
    EXPECT_EQ(check_line(), "Можно освободить: 5.2 ГБ · проверено только что · Свободно 8.1 ГБ из 500 ГБ");
    standin::advance(10 * minute);
    EXPECT_EQ(check_line(), "Можно освободить: 5.2 ГБ · проверено 10 мин назад · Свободно 8.1 ГБ из 500 ГБ");
    EXPECT_EQ(calls().size(), 1u) << "a check per tick";
}

// A result whose run holds 40.2 GiB for undo, and the same run once its time is up and purged.
std::string result_holding(std::uint64_t held_bytes) {
    return fmt::format(
        R"({{"id":4,"free_before":1,"free_after":2,"discovered_bytes":3,"reclaimed_bytes":0,"deleted_bytes":0,)"
        R"("files_deleted":0,"dirs_deleted":0,"skipped":0,"errors":0,"duration_ms":5,"status":"completed",)"
        R"("held_bytes":{},"held_until":{}}})",
        held_bytes, held_bytes == 0 ? "null" : "1736589600");
}

// With items held, a check first has the engine delete those whose time is up; nothing acts on
// held items meanwhile, and what the menu offers to put back is read again after it.
TEST_F(BetweenRuns, WhatIsHeldPastItsTimeIsPurgedBeforeTheScan) {
    kuzo::test::make_dirs(data() / "held");
    kuzo::test::write_text(data() / "latest-result.json", result_holding(43164893184));
    write_purged_result(result_holding(0));
    hold();
    start_app();
    const auto undo_item = [&]() -> std::optional<bool> {
        for (const auto& item : standin::menu_info(controller().status().menu().raw()).items) {
            if (item.title == "Вернуть последнюю очистку") return item.enabled;
        }
        return std::nullopt;
    };
    EXPECT_EQ(undo_item(), true) << "the latest run holds items";

    animation_tick();
    ASSERT_GT(check_pid(), 0);
    EXPECT_TRUE(controller().check().purging());
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(check_pid())), background_niceness);
    EXPECT_EQ(check_line(), "Проверка…");
    EXPECT_EQ(undo_item(), false) << "not beside the purge";
    controller().undo_latest();
    EXPECT_EQ(controller().held().pid(), -1);

    finish_check();
    EXPECT_EQ(calls(), (std::vector<std::string>{"purge", "scan --json --max"}));
    EXPECT_EQ(check_line(), "Можно освободить: 5.2 ГБ · проверено только что · Свободно 8.1 ГБ из 500 ГБ");
    EXPECT_EQ(undo_item(), std::nullopt) << "nothing held since the purge";
}

TEST_F(BetweenRuns, ChecksAgainEverySixHoursButNeverBesideARun) {
    start_app();
    animation_tick();
    finish_check();
    const double first = standin::now();

    hold();
    standin::advance(6 * hour - (standin::now() - first) - minute);
    EXPECT_EQ(calls().size(), 1u) << "too early";
    EXPECT_EQ(check_pid(), -1);
    standin::advance(2 * minute);
    ASSERT_GT(check_pid(), 0) << "six hours on";
    EXPECT_EQ(check_line(), "Проверка…");
    finish_check();
    EXPECT_EQ(check_line().rfind("Можно освободить: 5.2 ГБ · проверено", 0), 0u);

    // A run that lasts past the next check's time: no check starts until it is over.
    Settings no_rescan;
    no_rescan.behavior.rescan_after_cleanup = false;
    save(no_rescan);
    hold();
    choose("Старт очистки");
    ASSERT_GT(controller().run().pid(), 0);
    standin::advance(7 * hour);
    EXPECT_EQ(check_pid(), -1) << "a check beside a run";
    release();
    wait_for_exit(controller().run().pid());
    animation_tick();
    ASSERT_GT(check_pid(), 0) << "the overdue check, once idle";
    finish_check();
    const auto all = calls();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[2].rfind("clean ", 0), 0u);
    EXPECT_EQ(all[3].rfind("scan ", 0), 0u);
}

TEST_F(BetweenRuns, StartStopAndQuitEndARunningCheck) {
    hold();
    start_app();
    animation_tick();
    const pid_t before_start = check_pid();
    ASSERT_GT(before_start, 0);
    choose("Старт очистки");
    EXPECT_TRUE(process_gone(before_start)) << "the check gives way to the run";
    EXPECT_GT(controller().run().pid(), 0);
    EXPECT_EQ(check_pid(), -1);
    choose("Стоп");

    standin::advance(6 * hour + minute);
    const pid_t before_stop = check_pid();
    ASSERT_GT(before_stop, 0);
    controller().stop();
    EXPECT_TRUE(process_gone(before_stop));
    EXPECT_EQ(check_line(), "") << "no answer yet";

    standin::advance(6 * hour + minute);
    const pid_t before_quit = check_pid();
    ASSERT_GT(before_quit, 0);
    choose("Выход");
    EXPECT_TRUE(process_gone(before_quit));
}

// Settings that cannot be read start no check and are reported once, not at every tick.
TEST_F(BetweenRuns, UnreadableSettingsWaitForTheNextCheck) {
    kuzo::test::write_text(home() / "Library/Application Support/Kuzo-Cleaner/settings.json", "{");
    start_app();
    testing::internal::CaptureStderr();
    standin::advance(minute);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(check_pid(), -1);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(err.find("check failed"), err.rfind("check failed")) << err;
    EXPECT_NE(err.find("check failed"), std::string::npos) << err;
}

// The two "После очистки" boxes after a run that deleted 3.4 GiB: what it removed is what the line says.
TEST_F(BetweenRuns, AfterCleanupSettingsAct) {
    struct Case {
        bool rescan, show_reclaimed;
        const char* line_after_run;
    };
    const Case cases[] = {
        {true, true, "Освобождено: 3.4 ГБ · свободное место: +1.1 ГБ"},
        {true, false, "Проверка…"},
        {false, true, "Освобождено: 3.4 ГБ · свободное место: +1.1 ГБ"},
        // What the check before it found no longer holds, and no check finds it anew.
        {false, false, ""},
    };
    start_app();
    animation_tick();
    finish_check();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rescan " << c.rescan << ", show reclaimed " << c.show_reclaimed);
        // Each case from a fresh answer.
        hold();
        standin::advance(check_interval + 1);
        finish_check();
        Settings settings;
        settings.behavior.rescan_after_cleanup = c.rescan;
        settings.behavior.show_reclaimed_space = c.show_reclaimed;
        save(settings);
        const std::size_t before = calls().size();
        run_once();
        EXPECT_EQ(status_title(), "Kz ✓");
        EXPECT_EQ(check_line(), c.line_after_run);
        EXPECT_EQ(check_pid() > 0, c.rescan) << "a check right after the run";
        if (c.rescan) {
            finish_check();
            // A fresh answer replaces what the run freed.
            EXPECT_EQ(check_line().rfind("Можно освободить:", 0), 0u);
        }
        EXPECT_EQ(calls().size(), before + (c.rescan ? 2 : 1));
        controller().close_result_popup();
    }
}

// What a run would free is found anew whenever it may have changed: after each change in the
// settings window (with the settings as changed), "По умолчанию", and a "Стоп" that recorded
// nothing; a check under way with the old settings gives way.
TEST_F(BetweenRuns, TheFigureIsFoundAnewWhenItMayHaveChanged) {
    start_app();
    animation_tick();
    finish_check();
    ASSERT_EQ(calls().size(), 1u);

    choose("Настройки…");
    const id window = controller().settings().window().raw();
    const auto info = standin::window_info(window);
    const auto* trash = standin::find_view_with_tag(info.content, 1, standin::ViewKind::button);
    ASSERT_NE(trash, nullptr);
    hold();
    ASSERT_TRUE(standin::press_button(trash->view));
    const pid_t outdated = check_pid();
    ASSERT_GT(outdated, 0) << "a check at once";
    EXPECT_EQ(check_line(), "Проверка…");
    const auto* logs = standin::find_view_with_tag(info.content, 1002, standin::ViewKind::text_field);
    ASSERT_NE(logs, nullptr);
    ASSERT_TRUE(standin::enter_text(logs->view, "9"));
    EXPECT_TRUE(process_gone(outdated)) << "the check with the old settings gives way";
    finish_check();
    EXPECT_EQ(calls().back(), "scan --json --max --skip Trash --min-age Logs=9");

    hold();
    ASSERT_TRUE(standin::press_button(standin::find_view_with_text(info.content, "По умолчанию")->view));
    finish_check();
    EXPECT_EQ(calls().back(), "scan --json --max");

    // A run stopped before it recorded anything.
    Settings no_rescan;
    no_rescan.behavior.rescan_after_cleanup = false;
    save(no_rescan);
    hold();
    choose("Старт очистки");
    ASSERT_GT(controller().run().pid(), 0);
    choose("Стоп");
    EXPECT_EQ(check_line(), "") << "the figure from before the run is not shown";
    save(Settings{});
    choose("Старт очистки");
    choose("Стоп");
    animation_tick();
    EXPECT_GT(check_pid(), 0) << "found anew after the stop";
}

// Start-up (as at login), every timer and every check over seven days of the app's
// clock: the engine is asked to scan and never to clean. The clock moves a minute at a
// time, as a run loop late by that much finds it, so each timer fires every minute of the
// week rather than at its own pace.
TEST_F(BetweenRuns, NothingUnattendedCleansInAWeek) {
    start_app();
    for (int m = 0; m < 7 * 24 * 60; ++m) {
        standin::advance_late(minute);
        // Lets a check that started in that minute end before the clock moves on.
        if (check_pid() > 0) wait_for_exit(check_pid());
    }
    const auto all = calls();
    // Start-up, then every six hours of 168: 28 scans.
    EXPECT_EQ(all.size(), 28u);
    for (const auto& call : all) EXPECT_EQ(call.rfind("scan --json ", 0), 0u) << call;
    EXPECT_FALSE(fs::exists(home() / "Library/Application Support/Kuzo-Cleaner/latest-result.json"));
    EXPECT_EQ(controller().run().state(), EngineRun::State::idle);
}

TEST(CheckLine, Texts) {
    CheckAnswer plenty{.freeable = 5583457484, .free = 300ull << 30, .disk_total = 500ull << 30, .checked_at = 100};
    CheckAnswer low = plenty;
    low.free = 8697308774;
    struct Case {
        CheckLine line;
        double now;
        const char* text;
    };
    const auto line = [](bool checking, std::optional<CheckAnswer> answer = {}, std::optional<RunFreed> freed = {}) {
        return CheckLine{.checking = checking, .answer = answer, .freed = freed};
    };
    constexpr std::uint64_t gib = 1ull << 30;
    const Case cases[] = {
        {line(false), 0, ""},
        {line(true), 0, "Проверка…"},
        {line(true, plenty), 200, "Проверка…"},
        {line(false, plenty), 159, "Можно освободить: 5.2 ГБ · проверено только что"},
        {line(false, plenty), 700, "Можно освободить: 5.2 ГБ · проверено 10 мин назад"},
        {line(false, plenty), 100 + 3 * hour + 59 * minute, "Можно освободить: 5.2 ГБ · проверено 3 ч назад"},
        {line(false, low), 100, "Можно освободить: 5.2 ГБ · проверено только что · Свободно 8.1 ГБ из 500 ГБ"},
        // What the run removed; the change in free space beside it where it reads otherwise.
        {line(true, plenty, RunFreed{3650722202, 10 * gib, 10 * gib + 3650722202}), 100, "Освобождено: 3.4 ГБ"},
        {line(false, {}, RunFreed{3650722202, 10 * gib, 10 * gib + 3650722202 + (1 << 20)}), 0, "Освобождено: 3.4 ГБ"},
        {line(false, {}, RunFreed{0, 10 * gib, 10 * gib + 1138166333}), 0,
         "Освобождено: 0 Б · свободное место: +1.1 ГБ"},
        {line(false, {}, RunFreed{102400, 10 * gib, 10 * gib}), 0, "Освобождено: 100 КБ · свободное место: +0 Б"},
        {line(false, {}, RunFreed{3650722202, 10 * gib, 10 * gib - 200 * (1 << 20)}), 0,
         "Освобождено: 3.4 ГБ · свободное место: −200 МБ"},
    };
    for (const Case& c : cases) EXPECT_EQ(check_line_text(c.line, c.now), c.text);
}

TEST(CheckAnswerParse, ReadsTheFiguresAndRefusesWhatIsNotAReport) {
    const auto answer = parse_check_answer(report);
    ASSERT_TRUE(answer.has_value()) << answer.error().message();
    EXPECT_EQ(answer->freeable, 5583457484u);
    EXPECT_EQ(answer->free, 8697308774u);
    EXPECT_EQ(answer->disk_total, 536870912000u);
    const std::pair<const char*, const char*> bad[] = {
        {"", "the scan's report is not JSON"},
        {"not json", "the scan's report is not JSON"},
        {"[]", "the scan's report is not JSON"},
        // A key given twice is no report the engine writes.
        {R"({"total_bytes":1,"total_bytes":2,"disk_total":2,"free_bytes":1})", "the scan's report is not JSON"},
        {R"({"total_bytes":1,"disk_total":2})", "the scan's report has no free_bytes"},
        {R"({"total_bytes":-1,"disk_total":2,"free_bytes":1})", "the scan's report has no total_bytes"},
        {R"({"total_bytes":1,"disk_total":[2],"free_bytes":1})", "the scan's report has no disk_total"},
    };
    for (const auto& [text, message] : bad) {
        const auto refused = parse_check_answer(text);
        ASSERT_FALSE(refused.has_value()) << text;
        EXPECT_EQ(refused.error().report(), message) << text;
    }
}

// What the engine itself writes, with every key --max adds and a candidate whose name is not
// UTF-8, is read, and to the same figures.
class CheckAnswerOfTheEngine : public kuzo::test::TempHome {};

TEST_F(CheckAnswerOfTheEngine, ReadsTheEnginesOwnReport) {
    kuzo::test::TempDir tools;
    kuzo::test::StubTools stubs(tools.path());
    for (const char* name : {"which", "brew", "docker", "xcrun"}) stubs.add_exit(name, 1);
    kuzo::test::write_file(home() / ".Trash/old", 40960);
    kuzo::test::write_file(home() / ".Trash/b\xff", 4096);
    kuzo::test::ProgramOptions hermetic;
    hermetic.env = {{"HOME", home().string()}, {"PATH", stubs.path_env()}};
    const auto r = kuzo::test::run_engine({"scan", "--json", "--max"}, hermetic);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    ASSERT_TRUE(doc.contains("simulators_available")) << r.out;
    ASSERT_NE(r.out.find("path_base64"), std::string::npos) << r.out;

    const auto answer = parse_check_answer(r.out);
    ASSERT_TRUE(answer.has_value()) << answer.error().report();
    EXPECT_GE(answer->freeable, 45056u);
    EXPECT_EQ(answer->freeable, doc["total_bytes"].get<std::uint64_t>());
    EXPECT_EQ(answer->free, doc["free_bytes"].get<std::uint64_t>());
    EXPECT_EQ(answer->disk_total, doc["disk_total"].get<std::uint64_t>());
}

}  // namespace
}  // namespace kuzo::tray::test
