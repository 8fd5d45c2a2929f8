/*
 * Lists what lies directly in the catalogue's locations, filters it by the plan, and measures the
 * rest to give candidates sorted by size. list_candidates does the planning and scanning without
 * sizes; collect builds on it, measures all paths in one call and lets settle_candidates merge the
 * results. Until then sizes and candidates match by position alone, so neither list may be
 * reordered. denied_locations is a separate probe for folders that may not be opened.
 */
#include "plan/catalogue.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <ctime>
#include <memory>

#include "common/home.hpp"
#include "common/os.hpp"
#include "tree/walk_plan.hpp"
#include "common/identity.hpp"
#include "plan/location_plan.hpp"
#include "tree/measure.hpp"

namespace kuzo::plan {
namespace {

// Whole days since the entry's own modification time; 0 for a time in the future.
std::uint64_t age_days(const struct stat& st) {
    timespec now{};
    // Without a clock the entry counts as new, so a location with a minimum age leaves it alone.
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
    const auto mtime = static_cast<std::int64_t>(st.st_mtime);
    const auto seconds = static_cast<std::int64_t>(now.tv_sec);
    // Stops a negative difference from turning into an enormous unsigned age.
    if (seconds <= mtime) return 0;
    // Rounds down: one second short of 7 days is 604799 seconds, which gives 6 and does not meet a
    // minimum of 7.
    return static_cast<std::uint64_t>(seconds - mtime) / 86400u;
}

struct LocationScan {
    const PlannedLocation& planned;
    const LocationPlan& plan;
};

// Lists one location; sizes are left for later. An item that is, or holds, a kept place or
// another catalogue location is no candidate: the kept place stays, and the other location's
// own rules decide over what is in it.
void scan_location(const LocationScan& scan, Collection& out) {
    const PlannedLocation& planned = scan.planned;
    const std::filesystem::path& root = planned.root;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(root.c_str()));
    // A folder that cannot be opened adds nothing and does not fail the listing.
    if (!dir) return;
    // A read error ends the listing silently; what was read is still examined.
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::filesystem::path path = root / name;
        struct stat st {};
        // lstat looks at the entry itself, so links are skipped rather than followed, as are
        // entries that vanished since they were read.
        if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
        // Device and inode name the same file however its path is spelled.
        const Identity id{st.st_dev, st.st_ino};
        // Tested before the age, so that a kept item is reported even when it is too young to be a
        // candidate.
        if (scan.plan.kept.contains(id)) {
            out.kept.push_back(std::move(path));
            continue;
        }
        if (scan.plan.held_locations.contains(id) || scan.plan.own_data.contains(id)) continue;
        if (age_days(st) < planned.min_age_days) continue;
        // The 0 is the size, filled in by settle_candidates. Identity and modification time come
        // from the same lstat as the checks above.
        out.candidates.push_back(Candidate{std::move(path), root, planned.location->label, 0, planned.min_age_days,
                                           S_ISDIR(st.st_mode), scan.plan.fence, id, os::modification_time(st)});
    }
}

}  // namespace

std::span<const Location> catalogue() { return catalogue_table; }

std::vector<DeniedLocation> denied_locations(const Opts& opts) {
    std::vector<DeniedLocation> out;
    auto home_dir = home();
    if (!home_dir) return out;  // collect reports that
    const auto probe = [&](const std::filesystem::path& path) {
        struct stat st {};
        // A missing folder is not a denied one, so it is left out here.
        if (::lstat(path.c_str(), &st) != 0) return;
        const DirHandle dir(::opendir(path.c_str()));
        // Other reasons for a failed opendir, such as the path not being a folder, are not
        // reported.
        if (!dir && (errno == EPERM || errno == EACCES)) out.push_back({path, Error::os(errno, "opendir")});
    };
    for (const Location& loc : catalogue_table) {
        if (location_enabled(loc, opts)) probe(*home_dir / loc.relative_path);
    }
    if (opts.max && !opts.selection.skips(Step::device_backups)) probe(*home_dir / backup_relative_path);
    return out;
}

Result<Collection> collect(const Opts& opts) { return collect(opts, tree::wanted_threads()); }

Result<CandidateListing> list_candidates(const Opts& opts) {
    KUZO_TRY(home_dir, home());
    KUZO_TRY(plan, plan_locations(opts, *home_dir));
    CandidateListing listing{.plan = *std::move(plan), .found = {}};
    const LocationPlan& planned_all = listing.plan;
    Collection& found = listing.found;
    found.fence = planned_all.fence;
    // A missing folder measures 0 and is reported as such.
    found.backups = planned_all.backups == Fate::listed || planned_all.backups == Fate::absent;
    for (const PlannedLocation& planned : planned_all.locations) {
        // Only three outcomes leave something in the result; the last four are passed over without
        // a report.
        switch (planned.fate) {
            case Fate::listed: scan_location({planned, planned_all}, found); break;
            case Fate::outside_home:
                found.outside_home.push_back(home_relative(planned.location->relative_path));
                break;
            case Fate::kept: found.kept.push_back(planned.root); break;
            case Fate::absent:
            case Fate::own_data:
            case Fate::skipped:
            case Fate::shared: break;
        }
    }
    if (planned_all.backups == Fate::outside_home) found.outside_home.push_back(home_relative(backup_relative_path));
    if (planned_all.backups == Fate::kept) found.kept.push_back(*home_dir / backup_relative_path);
    return listing;
}

// `sizes` must hold one element for each candidate, in the same order.
void settle_candidates(Collection& found, const std::vector<tree::TreeBytes>& sizes) {
    std::vector<Candidate>& out = found.candidates;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Survivors move down over the gaps: with counts 0, 5 and 9, items 1 and 2 move to places
        // 0 and 1 and the list shrinks to two.
        if (sizes[i].all_names == 0) continue;
        out[i].bytes = sizes[i].bytes;
        // Without the test an item still in its place would be moved onto itself.
        if (kept != i) out[kept] = std::move(out[i]);
        ++kept;
    }
    out.resize(kept);
    // A stable sort keeps items of equal size in listing order.
    std::stable_sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) { return a.bytes > b.bytes; });
}

Result<Collection> collect(const Opts& opts, std::size_t threads) {
    KUZO_TRY(listing, list_candidates(opts));
    Collection& found = listing->found;
    // Everything is listed first, then measured together.
    std::vector<std::filesystem::path> paths;
    paths.reserve(found.candidates.size() + 1);
    for (const auto& c : found.candidates) paths.push_back(c.path);
    if (found.backups) {
        KUZO_TRY(home_dir, home());
        // Goes last, so that its size is the last result. That one has to be taken off again
        // before the sizes are matched with the candidates.
        paths.push_back(*home_dir / backup_relative_path);
    }
    auto sizes = tree::measure(paths, threads);
    paths = {};
    if (found.backups) {
        found.backup_bytes = sizes.back().bytes;
        sizes.pop_back();
    }
    settle_candidates(found, sizes);
    // `found` is a reference into the listing, so without the move the whole collection would be
    // copied.
    return std::move(found);
}

}  // namespace kuzo::plan
