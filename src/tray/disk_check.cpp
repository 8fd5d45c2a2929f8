#include "tray/disk_check.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "common/data_folder.hpp"
#include "common/scan_report.hpp"
#include "common/strict_json.hpp"
#include "tray/clock.hpp"
#include "tray/config/config.hpp"
#include "tray/config/engine_arguments.hpp"
#include "tray/ui/texts.hpp"

namespace kuzo::tray {

namespace {

// A report past this is not one the engine wrote.
constexpr std::size_t report_limit = 256u << 20;

void report_failure(const Error& error) {
    fmt::print(stderr, "Kuzo-Cleaner: check failed: {}\n", error.report());
    std::fflush(stderr);
}

// An unnamed file for the scan's report: a pipe would stall the scan between polls.
Result<UniqueFd> report_file() {
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec) folder = "/tmp";
    std::string name = (folder / "kuzo-check-XXXXXX").string();
    UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd) return fail(Error::os(errno, "mkostemp").context("create " + name));
    ::unlink(name.c_str());
    return fd;
}

Result<std::string> read_report(int fd) {
    std::string text;
    if (::lseek(fd, 0, SEEK_SET) < 0) return fail_os(errno, "lseek");
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail_os(errno, "read");
        if (n == 0) return text;
        if (text.size() + static_cast<std::size_t>(n) > report_limit) return fail("the report is too large");
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string age_text(double seconds) {
    const auto minutes = static_cast<long long>(std::max(0.0, seconds) / 60);
    if (minutes < 1) return "проверено только что";
    if (minutes < 60) return fmt::format("проверено {} мин назад", minutes);
    return fmt::format("проверено {} ч назад", minutes / 60);
}

// Whether the data folder has the engine's folder of held items. Without it nothing can be
// purged, and a purge would only make the history and its space reserve, which a check does not.
bool anything_held() {
    const auto folder = data_dir();
    std::error_code ec;
    return folder && std::filesystem::is_directory(*folder / held_folder_name, ec);
}

}  // namespace

Result<CheckAnswer> parse_check_answer(std::string_view json) {
    CheckAnswer answer;
    const std::pair<const char*, std::uint64_t*> fields[] = {{scan_report::total_bytes, &answer.freeable},
                                                             {scan_report::free_bytes, &answer.free},
                                                             {scan_report::disk_total, &answer.disk_total}};
    const auto is_field = [&](const std::string& key) {
        return std::ranges::any_of(fields, [&](const auto& field) { return key == field.first; });
    };
    // Only the root's three figures are kept: the candidates of a large home are checked as JSON,
    // not held.
    const auto keep = [&](const strict_json::Position& place) {
        if (place.depth == 0) return strict_json::Keep::value;
        if (place.depth == 1 && is_field(*place.key)) return strict_json::Keep::empty;
        return strict_json::Keep::nothing;
    };
    const auto doc = strict_json::parse(json, {.keep = keep});
    if (!doc || !doc->is_object()) return fail("the scan's report is not JSON");
    for (const auto& [key, field] : fields) {
        const auto it = doc->find(key);
        if (it == doc->end() || !it->is_number_unsigned()) return fail(fmt::format("the scan's report has no {}", key));
        *field = it->get<std::uint64_t>();
    }
    return answer;
}

std::string check_line_text(const CheckLine& line, double now) {
    if (line.freed) {
        const RunFreed& f = *line.freed;
        const std::string text = "Освобождено: " + ui::short_bytes_text(f.deleted);
        const std::string note =
            ui::free_space_note(f.deleted, ui::free_change(f.free_before, f.free_after), ui::short_bytes_text);
        return note.empty() ? text : text + " · " + note;
    }
    if (line.checking) return "Проверка…";
    if (!line.answer) return {};
    const CheckAnswer& a = *line.answer;
    std::string text = "Можно освободить: " + ui::short_bytes_text(a.freeable) + " · " + age_text(now - a.checked_at);
    // Below a tenth of the disk free.
    if (a.disk_total > 0 && a.free < a.disk_total / 10) {
        text += " · Свободно " + ui::short_bytes_text(a.free) + " из " + ui::short_bytes_text(a.disk_total);
    }
    return text;
}

void DiskCheck::start() {
    if (child_) return;
    // Due again in six hours even when this one cannot start: no retry at every tick.
    next_due_ = clock_seconds() + check_interval;
    const auto settings = config::load_for_run();
    if (!settings) {
        report_failure(settings.error());
        return;
    }
    if (auto started = start(locate_engine(*app_), config::check_arguments(*settings)); !started) {
        report_failure(started.error());
    }
}

Result<void> DiskCheck::start(const std::string& program, const std::vector<std::string>& scan_args) {
    if (child_) return fail("a check is already under way");
    next_due_ = clock_seconds() + check_interval;
    program_ = program;
    scan_args_ = scan_args;
    if (!anything_held()) {
        KUZO_TRY(scanning, start_scan());
        line_.checking = true;
        return {};
    }
    // Its standard streams on the null device: what it says is not the check's answer.
    auto spawned = EngineProcess::spawn(program, expired_purge_arguments, {.background = true});
    if (!spawned) return fail(std::move(spawned.error()).context("cannot start " + program));
    child_ = std::move(*spawned);
    purging_ = true;
    line_.checking = true;
    return {};
}

Result<void> DiskCheck::start_scan() {
    KUZO_TRY(file, report_file());
    auto spawned = EngineProcess::spawn(program_, scan_args_, {.output_fd = file->get(), .background = true});
    if (!spawned) return fail(std::move(spawned.error()).context("cannot start " + program_));
    child_ = std::move(*spawned);
    output_ = std::move(*file);
    return {};
}

void DiskCheck::stop() {
    if (child_) child_->stop();
    child_.reset();
    purging_ = false;
    output_.reset();
    line_.checking = false;
}

void DiskCheck::conclude() {
    child_.reset();
    line_.checking = false;
    auto text = read_report(output_.get());
    output_.reset();
    if (!text) {
        report_failure(text.error());
        return;
    }
    auto answer = parse_check_answer(*text);
    if (!answer) {
        report_failure(answer.error());
        return;
    }
    answer->checked_at = clock_seconds();
    line_.answer = *answer;
    line_.freed.reset();
}

void DiskCheck::tick(bool idle) {
    if (child_ && child_->try_reap()) {
        if (purging_) {
            // A purge that failed leaves those items held until the next one; the scan goes on.
            child_.reset();
            purging_ = false;
            if (auto scanning = start_scan(); !scanning) {
                line_.checking = false;
                report_failure(scanning.error());
            }
            if (purged_) purged_();
        } else {
            conclude();
        }
    }
    if (!child_ && idle && clock_seconds() >= next_due_) start();
}

}  // namespace kuzo::tray
