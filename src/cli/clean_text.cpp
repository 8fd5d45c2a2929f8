/*
 * Builds the texts that a clean prints: the plan before the question, the dry run listing, one
 * line per item and the closing report. The functions return strings and leave the writing to the
 * caller. An outside step that is skipped drops out of the plan and of the dry run, so neither
 * announces work that was deselected.
 */
#include "cli/clean_text.hpp"

#include <algorithm>

#include "cli/item_text.hpp"
#include "common/utf8.hpp"
#include "output/report_text.hpp"
#include "output/size_text.hpp"

namespace kuzo::cli {

namespace {

// "cache/images/containers/networks", less the prunes that are skipped.
std::string docker_parts(const plan::Selection& s) {
    const std::pair<plan::Step, const char*> parts[] = {{plan::Step::docker_build_cache, "cache"},
                                                        {plan::Step::docker_images, "images"},
                                                        {plan::Step::docker_containers, "containers"},
                                                        {plan::Step::docker_networks, "networks"}};
    std::string text;
    for (const auto& [step, word] : parts) {
        // Without images the result is "cache/containers/networks". With all four skipped it is
        // empty, which plan_text takes as the sign to leave Docker out altogether.
        if (s.skips(step)) continue;
        if (!text.empty()) text += '/';
        text += word;
    }
    return text;
}

}  // namespace

std::string plan_text(const PlanFigures& f) {
    const plan::Selection& s = f.selection;
    std::string r = "KUZO CLEANER — CLEAN PLAN\n";
    r += output::separator_line();
    r += category_lines(f.candidates);
    r += output::size_line("Regular                   ", f.regular_bytes);
    if (f.max) {
        if (!s.skips(plan::Step::device_backups)) r += output::size_line("ALL MobileSync backups    ", f.mobile_bytes);
        // Homebrew covers several steps under one line, so the line goes only when all of them are
        // skipped.
        if (!s.skips_all(plan::homebrew_steps)) {
            r += output::pad_right("Homebrew", 26) + "managed cleanup\n";
        }
        if (const std::string docker = docker_parts(s); !docker.empty()) {
            r += output::pad_right("Docker", 26) + docker + "\n";
            r += output::pad_right("Docker volumes", 26) + "PROTECTED\n";
        }
        if (!s.skips(plan::Step::xcode_simulators)) r += output::pad_right("Xcode unavailable sims", 26) + "cleanup\n";
    }
    r += output::separator_line();
    r += output::size_line("Direct known              ", f.discovered_bytes);
    return r;
}

namespace {

// "DELETE", or "HOLD 7d" for what a run would move into the held folder for 7 days.
std::string delete_line(const std::filesystem::path& path, std::uint64_t bytes, std::uint64_t hold_days) {
    const std::string verb =
        hold_days == 0 ? "DELETE  " : output::pad_right("HOLD " + std::to_string(hold_days) + "d", 10);
    // Both forms end the size in column 20: 8 for the verb and 12 for the size, or 10 and 10 with
    // a hold. Sizes then line up in a listing that mixes them.
    return verb + output::pad_left(output::size_text(bytes), hold_days == 0 ? 12 : 10) + "  " +
           output::display_path(path) + "\n";
}

// "RUN     docker image prune -f            if the Docker daemon answers"
std::string run_line(const plan::OutsideCommand& c) {
    std::size_t width = 0;
    // Measured over all commands, also the skipped ones, so the conditions stay in the same column
    // whatever is selected.
    for (const plan::OutsideCommand& any : plan::outside_commands) width = std::max(width, any.text.size());
    // With no condition to align, padding would only leave spaces at the end of the line.
    if (c.when.empty()) return "RUN     " + std::string(c.text) + "\n";
    return "RUN     " + output::pad_right(c.text, width + 2) + std::string(c.when) + "\n";
}

}  // namespace

std::string dry_run_text(const std::vector<plan::Candidate>& candidates, const std::filesystem::path& backup_path,
                         std::uint64_t mobile_bytes, bool max, const plan::Selection& selection, HoldDays hold) {
    std::string r = "\nDRY RUN\n";
    for (const auto& c : candidates) r += delete_line(c.path, c.bytes, hold.items);
    // Items and backups can have different hold times, so one listing may show both verbs.
    if (mobile_bytes != 0) r += delete_line(backup_path, mobile_bytes, hold.backups);
    if (max) {
        for (const plan::OutsideCommand& c : plan::outside_commands) {
            if (!selection.skips(c.step)) r += run_line(c);
        }
    }
    r += "\nNothing was deleted.\n";
    return r;
}

std::string removed_line(const std::filesystem::path& path) { return "REMOVED " + output::display_path(path) + "\n"; }

std::string skip_line(const std::filesystem::path& path, const std::string& message) {
    return "SKIP " + output::display_path(path) + ": " + terminal_text(message) + "\n";
}

bool free_space_moved_otherwise(const CompletionFigures& f) {
    // Larger less smaller, because the values are unsigned. With 1005 bytes deleted the limit is
    // 100: a gap of 100 is not reported, one of 101 is. With nothing deleted, any bytes reclaimed
    // count as a change from elsewhere.
    const std::uint64_t apart =
        f.reclaimed_bytes > f.deleted_bytes ? f.reclaimed_bytes - f.deleted_bytes : f.deleted_bytes - f.reclaimed_bytes;
    // Whole bytes: more than a tenth of d is more than floor(d / 10).
    return apart > f.deleted_bytes / 10;
}

std::string completion_text(const CompletionFigures& f) {
    std::string r = "\nKUZO CLEANER — COMPLETE\n";
    r += output::separator_line();
    r += output::size_line("Free before              ", f.free_before);
    r += output::size_line("Free after               ", f.free_after);
    r += output::size_line("Direct deleted estimate  ", f.deleted_bytes);
    r += output::size_line("Actually reclaimed       ", f.reclaimed_bytes);
    if (free_space_moved_otherwise(f)) r += other_changes_note;
    r += output::figure_line("Failed/skipped            ", std::to_string(f.failures));
    return r;
}

}  // namespace kuzo::cli
