#include "engine/catalogue.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <ctime>
#include <memory>

#include "engine/descriptor_budget.hpp"
#include "engine/fs.hpp"
#include "engine/measure.hpp"
#include "engine/progress.hpp"

namespace kuzo::engine {
namespace {

constexpr std::array<Location, 20> table = {{
    {".Trash", "Trash", 0, Group::base},
    {"Library/Caches", "Application caches", 1, Group::base},
    {"Library/Logs", "Logs", 2, Group::base},
    {"Library/Logs/DiagnosticReports", "Crash reports", 1, Group::deep},
    {"Library/Application Support/Caches", "AppSupport caches", 1, Group::deep},
    {"Library/Application Support/coreMLCache", "CoreML cache", 1, Group::deep},
    {"Library/Developer/Xcode/DerivedData", "Xcode DerivedData", 0, Group::developer},
    {"Library/Developer/Xcode/SourcePackages", "Xcode SourcePackages", 7, Group::developer},
    {".cargo/registry/cache", "Cargo cache", 0, Group::developer},
    {".cargo/registry/src", "Cargo sources", 7, Group::developer},
    {".cargo/git/checkouts", "Cargo git cache", 7, Group::developer},
    {".npm/_cacache", "npm cache", 0, Group::developer},
    {".npm/_npx", "npx cache", 7, Group::developer},
    {"Library/Caches/pip", "pip cache", 0, Group::developer},
    {"Library/Caches/uv", "uv cache", 0, Group::developer},
    {".cache/uv", "uv cache", 0, Group::developer},
    {"Library/Caches/Yarn", "Yarn cache", 0, Group::developer},
    {"Library/Caches/pnpm", "pnpm cache", 0, Group::developer},
    {"Library/Caches/CocoaPods", "CocoaPods cache", 0, Group::developer},
    {".gradle/caches", "Gradle cache", 14, Group::developer},
}};

bool enabled(Group group, const Opts& opts) {
    switch (group) {
        case Group::base: return true;
        case Group::deep: return opts.deep || opts.max;
        case Group::developer: return opts.dev || opts.max;
    }
    return false;
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// Whole days since the entry's own modification time; 0 for a time in the future.
std::uint64_t age_days(const struct stat& st) {
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
    const auto mtime = static_cast<std::int64_t>(st.st_mtime);
    const auto seconds = static_cast<std::int64_t>(now.tv_sec);
    if (seconds <= mtime) return 0;
    return static_cast<std::uint64_t>(seconds - mtime) / 86400u;
}

// Lists one location; with `measure_now` each kept entry is measured before
// the next one is looked at, else its size is left for later.
void scan_location(const Location& loc, const std::filesystem::path& root, std::vector<Candidate>& out,
                   bool measure_now) {
    if (!engine::is_directory(root)) return;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(root.c_str()));
    if (!dir) return;
    // A read error ends the listing silently; what was read is still examined.
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::filesystem::path path = root / name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
        if (age_days(st) < loc.min_age_days) continue;
        if (!measure_now) {
            out.push_back(Candidate{std::move(path), root, loc.label, 0, loc.min_age_days});
            continue;
        }
        progress::set_location(path);
        const std::uint64_t bytes = tree_size(path);
        if (bytes == 0) continue;
        out.push_back(Candidate{std::move(path), root, loc.label, bytes, loc.min_age_days});
    }
}

}  // namespace

std::span<const Location> catalogue() { return table; }

std::vector<DeniedLocation> denied_locations(const Opts& opts) {
    std::vector<DeniedLocation> out;
    auto home_dir = home();
    if (!home_dir) return out;  // collect reports that
    const auto probe = [&](const std::filesystem::path& path) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return;
        const DirHandle dir(::opendir(path.c_str()));
        if (!dir && (errno == EPERM || errno == EACCES)) out.push_back({path, Error::os(errno)});
    };
    for (const Location& loc : table) {
        if (enabled(loc.group, opts)) probe(*home_dir / loc.relative_path);
    }
    if (opts.max) probe(*home_dir / backup_relative_path);
    return out;
}

Result<std::vector<Candidate>> collect(const Opts& opts) { return collect(opts, wanted_threads()); }

Result<std::vector<Candidate>> collect(const Opts& opts, std::size_t threads) {
    auto home_dir = home();
    if (!home_dir) return fail(home_dir.error());
    std::vector<Candidate> out;
    for (const Location& loc : table) {
        if (enabled(loc.group, opts)) scan_location(loc, *home_dir / loc.relative_path, out, threads <= 1);
    }
    if (threads > 1) {
        // Everything is listed first, then measured together.
        std::vector<std::filesystem::path> paths;
        paths.reserve(out.size());
        for (const auto& c : out) paths.push_back(c.path);
        const auto sizes = measure(paths, threads);
        paths = {};
        std::size_t kept = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (sizes[i] == 0) continue;
            out[i].bytes = sizes[i];
            if (kept != i) out[kept] = std::move(out[i]);
            ++kept;
        }
        out.resize(kept);
    }
    std::stable_sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) { return a.bytes > b.bytes; });
    return out;
}

}  // namespace kuzo::engine
