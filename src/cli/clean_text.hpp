#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "cli/item_text.hpp"  // the plan lists the items with -v
#include "plan/catalogue.hpp"

namespace kuzo::cli {

// The texts `clean` prints for people.

struct PlanFigures {
    std::uint64_t regular_bytes = 0;
    std::uint64_t mobile_bytes = 0;
    std::uint64_t discovered_bytes = 0;
    bool max = false;
    plan::Selection selection{};                  // skipped steps leave their lines out
    std::span<const plan::Candidate> candidates;  // one line per category above "Regular"
};
std::string plan_text(const PlanFigures& f);

// Days the run holds items and device backups for undo; 0 deletes.
struct HoldDays {
    std::uint64_t items = 0;
    std::uint64_t backups = 0;
};

// "DRY RUN" listing: a "DELETE" line for each item (or "HOLD 7d" when the run would hold it), the
// backup line only for a non-zero backup size (measured only with --max), then with `max` every
// outside command the run would start, in order, less the skipped ones, and the word that nothing
// was deleted.
std::string dry_run_text(const std::vector<plan::Candidate>& candidates, const std::filesystem::path& backup_path,
                         std::uint64_t mobile_bytes, bool max, const plan::Selection& selection, HoldDays hold = {});

inline constexpr const char* prompt_text = "\nType YES to continue: ";
inline constexpr const char* cancelled_text = "Cancelled.\n";
inline constexpr const char* file_cleaners_heading = "\n===== FILE CLEANERS =====\n";

std::string removed_line(const std::filesystem::path& path);
std::string skip_line(const std::filesystem::path& path, const std::string& message);

struct CompletionFigures {
    std::uint64_t free_before = 0;
    std::uint64_t free_after = 0;
    std::uint64_t deleted_bytes = 0;    // what the run removed: its items and the device backups
    std::uint64_t reclaimed_bytes = 0;  // the change in free space, 0 when it shrank
    std::uint64_t failures = 0;
};

// Under "Actually reclaimed" when it is more than a tenth away from what was deleted.
inline constexpr const char* other_changes_note = "  (the disk's free space also changed for other reasons)\n";
bool free_space_moved_otherwise(const CompletionFigures& f);

std::string completion_text(const CompletionFigures& f);

}  // namespace kuzo::cli
