/*
 * Lists what can be cleaned under the home folder. Each enabled row of the table is opened and its
 * direct entries are filtered by age, by being a link and by whether they hold a skipped location;
 * the survivors are measured in one go, the empty ones dropped and the rest sorted by size. A
 * separate probe finds locations that exist but refuse to be listed, because the scan itself
 * passes over them without an error.
 */
#include "engine/catalogue.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <ctime>
#include <memory>

#include "engine/walk_plan.hpp"
#include "engine/fs.hpp"
#include "engine/measure.hpp"

namespace kuzo::engine {
namespace {

bool group_enabled(Group group, const Opts& opts) {
    switch (group) {
        case Group::base: return true;
        case Group::deep: return opts.deep || opts.max;
        case Group::developer: return opts.dev || opts.max;
    }
    return false;
}

bool enabled(const Location& loc, const Opts& opts) {
    // Skipping wins over the group: `max` switches on all groups, yet not a skipped label.
    return group_enabled(loc.group, opts) && !opts.selection.skips(loc.label);
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// Whole days since the entry's own modification time; 0 for a time in the future.
std::uint64_t age_days(const struct stat& st) {
    timespec now{};
    // Without a clock the age is 0, so only locations with a minimum of 0 still give candidates.
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
    const auto mtime = static_cast<std::int64_t>(st.st_mtime);
    const auto seconds = static_cast<std::int64_t>(now.tv_sec);
    if (seconds <= mtime) return 0;
    // Part days are dropped: 47 hours count as 1 day and fail a minimum of 2.
    return static_cast<std::uint64_t>(seconds - mtime) / 86400u;
}

// The locations of skipped categories. Where one lies inside another location
// (pip cache in Library/Caches), the entry holding it is left alone too, or
// the skipped cache would go with its parent.
std::vector<std::filesystem::path> skipped_locations(const std::filesystem::path& home_dir, const Opts& opts) {
    std::vector<std::filesystem::path> out;
    for (const Location& loc : catalogue_table) {
        if (opts.selection.skips(loc.label)) out.push_back(home_dir / loc.relative_path);
    }
    return out;
}

bool holds_skipped(const std::filesystem::path& entry, std::span<const std::filesystem::path> skipped) {
    const std::string& e = entry.native();
    return std::ranges::any_of(skipped, [&](const std::filesystem::path& s) {
        const std::string& p = s.native();
        // The slash test keeps a mere name prefix apart: an entry `Caches/pi` does not hold
        // `Caches/pip`. Entries below a skipped location do not match, so with Logs skipped, Crash
        // reports can still be listed.
        return p.starts_with(e) && (p.size() == e.size() || p[e.size()] == '/');
    });
}

struct LocationScan {
    const Location& loc;
    std::uint64_t min_age_days;
    std::filesystem::path root;
    std::span<const std::filesystem::path> skipped;
};

// Lists one location; sizes are left for later.
void scan_location(const LocationScan& scan, std::vector<Candidate>& out) {
    const Location& loc = scan.loc;
    const std::filesystem::path& root = scan.root;
    const std::uint64_t min_age_days = scan.min_age_days;
    if (!engine::is_directory(root)) return;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(root.c_str()));
    if (!dir) return;
    // A read error ends the listing silently; what was read is still examined.
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::filesystem::path path = root / name;
        if (holds_skipped(path, scan.skipped)) continue;
        struct stat st {};
        // lstat looks at the entry itself, so a symbolic link is dropped here instead of being
        // judged by its target.
        if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
        if (age_days(st) < min_age_days) continue;
        // The size of 0 is filled in by `collect` after measuring.
        out.push_back(Candidate{std::move(path), root, loc.label, 0, min_age_days, S_ISDIR(st.st_mode)});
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
        // A location that does not exist is not a denied one.
        if (::lstat(path.c_str(), &st) != 0) return;
        const DirHandle dir(::opendir(path.c_str()));
        if (!dir && (errno == EPERM || errno == EACCES)) out.push_back({path, Error::os(errno)});
    };
    for (const Location& loc : catalogue_table) {
        if (enabled(loc, opts)) probe(*home_dir / loc.relative_path);
    }
    if (opts.max && !opts.selection.skips(Step::device_backups)) probe(*home_dir / backup_relative_path);
    return out;
}

Result<std::vector<Candidate>> collect(const Opts& opts) { return collect(opts, wanted_threads()); }

Result<std::vector<Candidate>> collect(const Opts& opts, std::size_t threads) {
    auto home_dir = home();
    if (!home_dir) return fail(home_dir.error());
    // Built once for all rows; the scans only borrow it through a span, so it must outlive them.
    const auto skipped = skipped_locations(*home_dir, opts);
    std::vector<Candidate> out;
    for (const Location& loc : catalogue_table) {
        if (!enabled(loc, opts)) continue;
        const LocationScan scan{loc, opts.selection.min_age(loc.label, loc.min_age_days),
                                *home_dir / loc.relative_path, skipped};
        scan_location(scan, out);
    }
    // Everything is listed first, then measured together.
    std::vector<std::filesystem::path> paths;
    paths.reserve(out.size());
    for (const auto& c : out) paths.push_back(c.path);
    const auto sizes = measure(paths, threads);
    paths = {};
    std::size_t kept = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Keeps the non-empty candidates in order by shifting them forward: sizes 5, 0, 9 move the
        // third into slot 1 and leave `kept` at 2. This relies on `sizes` having the same order as
        // `out`.
        if (sizes[i] == 0) continue;
        out[i].bytes = sizes[i];
        if (kept != i) out[kept] = std::move(out[i]);
        ++kept;
    }
    out.resize(kept);
    std::stable_sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) { return a.bytes > b.bytes; });
    return out;
}

}  // namespace kuzo::engine
