#include "clean/external_cleaners.hpp"

#include <string>

#include "common/saturating.hpp"
#include "common/utf8.hpp"
#include "plan/catalogue.hpp"
#include "tree/fs.hpp"
#include "clean/process.hpp"
#include "output/report_text.hpp"
#include "safety/safety.hpp"

namespace kuzo::engine {

void run_managed(std::string_view program, std::initializer_list<std::string_view> args) {
    std::string echo = "$ " + std::string(program) + " ";
    bool first = true;
    for (auto a : args) {
        if (!first) echo += ' ';
        echo += a;
        first = false;
    }
    out(echo + "\n");
    auto status = run_and_wait(program, args, Output::inherit);
    if (!status) {
        err(std::string(program) + ": " + status.error().message() + "\n");
    } else if (!status->success()) {
        err(std::string(program) + " exited with " + status->describe() + "\n");
    }
}

Result<void> empty_device_backups(history::HistoryDb& db, const BackupStep& step, RunCounters& counters) {
    out("\n===== MOBILESYNC =====\n");
    if (!engine::is_directory(step.backup_path)) return {};
    KUZO_TRY(home_dir, home());

    Result<void> done = [&]() -> Result<void> {
        KUZO_TRY(approved, approve(step.backup_path, *home_dir / backup_root_relative_path, nullptr, step.fence));
        return empty_directory_at(approved->parent.get(), approved->name, approved->item);
    }();

    history::CleanupEntry entry{
        .run_id = step.run_id,
        .category = "iPhone / iPad",
        .path = step.backup_path,
        .parent_path = history::parent_path(step.backup_path),
        .kind = history::EntryKind::directory,
        .bytes_before = step.mobile_bytes,
        .bytes_reclaimed = done ? step.mobile_bytes : 0,
        .action = history::EntryAction::empty,
        .rule = "remove all local device backups",
        .result = done ? history::EntryResult::deleted : history::EntryResult::error,
        .error = done ? std::nullopt : std::optional<std::string>(done.error().message()),
    };
    if (done) {
        counters.deleted_bytes = sat_add(counters.deleted_bytes, step.mobile_bytes);
        counters.dirs_deleted = sat_add(counters.dirs_deleted, 1);
    } else {
        counters.failures = sat_add(counters.failures, 1);
    }
    if (auto written = db.add_cleanup_entry(entry); !written) return written;
    if (done) {
        out("Local iPhone/iPad backups removed.\n");
    } else {
        err("MobileSync skipped: " + terminal_text(done.error().message()) + "\n");
    }
    return {};
}

void run_external_cleaners(const Selection& skip) {
    // A skipped step runs nothing and prints nothing; a section with nothing left has no heading.
    const auto managed = [&](Step step, std::string_view program, std::initializer_list<std::string_view> args) {
        if (!skip.skips(step)) run_managed(program, args);
    };

    if (!skip.skips_all(homebrew_steps)) {
        out("\n===== HOMEBREW =====\n");
        managed(Step::brew_autoremove, "brew", {"autoremove"});
        managed(Step::brew_cleanup, "brew", {"cleanup", "--prune=all"});
    }

    if (!skip.skips_all(docker_steps)) {
        out("\n===== DOCKER =====\n");
        if (docker_daemon_answers()) {
            managed(Step::docker_build_cache, "docker", {"builder", "prune", "-af"});
            managed(Step::docker_images, "docker", {"image", "prune", "-f"});
            managed(Step::docker_containers, "docker", {"container", "prune", "-f"});
            managed(Step::docker_networks, "docker", {"network", "prune", "-f"});
            out("Docker volumes preserved.\n");
        } else {
            out("Docker daemon unavailable — skipped.\n");
        }
    }

    if (!skip.skips(Step::xcode_simulators)) {
        out("\n===== XCODE =====\n");
        if (simulators_available()) {
            run_managed("xcrun", {"simctl", "shutdown", "all"});
            run_managed("xcrun", {"simctl", "delete", "unavailable"});
        }
    }
}

}  // namespace kuzo::engine
