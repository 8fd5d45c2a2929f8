/*
 * Measures a folder tree and reports where its space went and what a clean would reclaim of each
 * category, or hands over to the comparison of recorded snapshots. run_analyze resolves the path;
 * run_walk then opens the folder, asks for the clean candidates, walks the tree with them and
 * fills one AnalyzeReport, which both the printing and the snapshot read. The snapshot is written
 * before printing so that the report can carry its id, but a failed write is returned only once
 * the report is out.
 */
#include "cli/analyze.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>

#include "common/home.hpp"
#include "common/os.hpp"
#include "common/path_text.hpp"
#include "plan/analyze_catalogue.hpp"
#include "cli/analyze_changes.hpp"
#include "cli/analyze_report.hpp"
#include "cli/held.hpp"
#include "cli/number_option.hpp"
#include "plan/category_costs.hpp"
#include "safety/real_path_cache.hpp"
#include "output/progress.hpp"
#include "output/report_text.hpp"
#include "tree/walk_plan.hpp"
#include "history/history_db.hpp"
#include "history/storage_snapshots.hpp"

namespace kuzo::cli {
namespace {

namespace fs = std::filesystem;

struct Root {
    fs::path given;    // absolute, as given
    std::string real;  // every link resolved
};

// Works on the path as text, without resolving links or needing the folder to exist, which lets
// --changes name a folder that is gone.
Result<fs::path> given_root(const std::optional<std::string>& arg) {
    fs::path path;
    if (arg) {
        path = *arg;
    } else {
        KUZO_TRY(home_dir, home());
        path = *home_dir;
    }
    if (path.is_relative()) {
        std::error_code ec;
        const fs::path here = fs::current_path(ec);
        if (ec) return fail(Error::os(ec.value(), "getcwd").context("find the current folder"));
        path = here / path;
    }
    return fs::path(normal_path_text(path.native()));
}

Result<Root> resolve_root(const std::optional<std::string>& arg) {
    KUZO_TRY(given, given_root(arg));
    auto real = safety::resolve_now(given->native());
    if (!real) return fail(std::move(real).error().context("Cannot analyze " + given->native()));
    return Root{*std::move(given), *std::move(real)};
}

Result<tree::DiskSpace> space_of(const std::string& path) {
    auto stats = os::fs_stats(path.c_str());
    if (!stats) return fail(std::move(stats).error().context("measure the disk of " + path));
    return tree::disk_space_from(*stats);
}

// "a/b/c" gives "a/b"; "a" has no slash and gives the empty text, which stands for the root.
std::string parent_of(const std::string& relative) {
    const auto slash = relative.rfind('/');
    return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

// What a clean would delete of each category in the tree, every category listed.
std::vector<CategoryReclaim> reclaim_by_category(const plan::TreeCandidates& found,
                                                 const std::vector<std::uint64_t>& sizes,
                                                 const tree::TreeUsage& usage) {
    std::map<std::string_view, std::uint64_t> sums;
    for (std::size_t i = 0; i < found.candidates.size(); ++i) {
        auto& sum = sums[found.candidates[i].category];
        // sizes[i] belongs to candidates[i], so both must keep the same order and length; a sum
        // stops at the maximum instead of wrapping.
        sum = sat_add(sum, sizes[i]);
    }
    // A tree that lies in something a clean deletes goes whole.
    if (found.tree.root_goes && !usage.folders.empty()) {
        // Here the root's own total counts, read from the first folder of the usage.
        auto& sum = sums[found.tree.root_category];
        sum = sat_add(sum, usage.folders.front().totals.bytes);
    }
    std::vector<CategoryReclaim> out;
    // Indexing the map gives 0 for a category without candidates, which keeps it in the list.
    for (const plan::CategoryCost& c : plan::category_costs) out.push_back({c.category, sums[c.category]});
    return out;
}

// Entries carry full paths built from the resolved root. The root is the one entry without a
// parent, and the comparison of snapshots finds it by that.
history::StorageSnapshot snapshot_of(const AnalyzeReport& r) {
    history::StorageSnapshot s{
        .disk_total = r.space.total, .disk_free = r.space.free, .duration_ms = r.duration_ms, .entries = {}};
    s.entries.reserve(r.usage.folders.size() + r.usage.files.size());
    // Largest first: the root comes first.
    for (const tree::FolderUsage& f : r.usage.folders) {
        s.entries.push_back(
            {.path = below(r.root, f.path),
             .parent_path = f.depth == 0 ? std::nullopt : std::optional<fs::path>(below(r.root, parent_of(f.path))),
             .kind = "directory",
             .bytes = f.totals.bytes,
             .file_count = f.totals.files,
             .directory_count = f.totals.folders});
    }
    for (const tree::FileUsage& f : r.usage.files) {
        s.entries.push_back({.path = below(r.root, f.path),
                             .parent_path = below(r.root, parent_of(f.path)),
                             .kind = "file",
                             .bytes = f.bytes,
                             .file_count = 1,
                             .directory_count = 0});
    }
    return s;
}

Result<std::int64_t> record(const AnalyzeReport& report) {
    KUZO_TRY(db, history::HistoryDb::open_or_create());
    return db->add_storage_snapshot(snapshot_of(report));
}

// The steady clock is not moved by changes of the wall clock. A negative count would turn into a
// huge unsigned number, so it becomes 0.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return ms.count() < 0 ? 0 : static_cast<std::uint64_t>(ms.count());
}

Result<void> run_walk(const Root& root, const AnalyzeOpts& opts) {
    // O_DIRECTORY makes a path that is not a folder fail here, before any work. The descriptor is
    // handed to the walk below and must not be used after that.
    UniqueFd folder(::open(root.real.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return fail(Error::os(errno, "open").context("Cannot analyze " + root.given.native()));
    AnalyzeReport report;
    report.root = root.real;
    KUZO_TRY(space, in_step(space_of(root.real), "analyze " + root.given.native()));
    report.space = *space;
    report.depth = opts.depth;

    const auto started = std::chrono::steady_clock::now();
    const std::size_t threads = tree::wanted_threads();
    plan::TreeCandidates found;
    std::vector<std::uint64_t> sizes;
    {
        const output::progress::Line line("Analyzing");  // erased before anything is printed
        auto listed = plan::tree_candidates(root.real, root.given);
        if (listed) {
            found = *std::move(listed);
        } else {
            // Without the catalogue the analysis goes on: found stays empty, so no candidates are
            // sized, and the report carries the flag.
            report.catalogue_known = false;
            output::err("Cannot tell what clean would reclaim: " + output::display_report(listed.error()) + "\n");
        }
        const tree::TreeUsageOptions options{.depth = opts.depth,
                                             .top = opts.top,
                                             .folder_limit = snapshot_folder_limit,
                                             .candidates = found.candidates.size(),
                                             .threads = threads};
        // Order matters: the candidates go into the walk, and their sizes are then read from its
        // result. found must stay unchanged from here on, as sizes match its candidates by
        // position.
        report.usage = tree::tree_usage(std::move(folder), root.real, found.tree, options);
        sizes = plan::candidate_sizes(found, report.usage, threads);
    }
    report.duration_ms = elapsed_ms(started);
    report.categories = reclaim_by_category(found, sizes, report.usage);

    // A failed write is kept until the report is printed, so the result of a long walk is not lost
    // with it.
    std::optional<Error> not_recorded;
    if (!opts.no_record) {
        auto id = record(report);
        if (id) {
            report.snapshot_id = *id;
        } else {
            not_recorded = std::move(id).error();
        }
    }
    // The conditional takes in the whole sum, so held_line() follows the text alone and the JSON
    // output stays one document.
    output::out(opts.json ? analyze_json(report) : analyze_text(report) + held_line());
    if (not_recorded) return fail(std::move(*not_recorded).context("record the snapshot (--no-record leaves it out)"));
    return {};
}

}  // namespace

CLI::App* add_analyze_command(CLI::App& app, AnalyzeOpts& opts) {
    CLI::App* cmd =
        app.add_subcommand("analyze", "Where the space of a folder went, and what changed since an earlier look");
    cmd->add_option("PATH", opts.path, "The folder to analyze (default: the home folder)");
    cmd->add_option("--top", opts.top, "Largest files to list, from 1 to 1000 (with --changes: folders per list)")
        ->transform(decimal_in(1, top_limit))
        ->type_name("N")
        ->capture_default_str();
    cmd->add_option("--depth", opts.depth, "Depth of the folder tree shown and recorded")
        ->transform(decimal_in(0, depth_limit))
        ->type_name("D")
        ->capture_default_str();
    cmd->add_flag("--json", opts.json, "Print JSON instead of text");
    cmd->add_flag("--no-record", opts.no_record, "Do not record a snapshot in the history");
    cmd->add_flag("--changes", opts.changes, "Compare the two latest snapshots instead of walking");
    cmd->add_option("--since", opts.since, "With --changes: compare with the newest snapshot at least DAYS old")
        ->transform(decimal_in(0))
        ->type_name("DAYS");
    // Runs after the options of this command are parsed, so --since may stand before --changes.
    cmd->parse_complete_callback([&opts] {
        if (opts.since && !opts.changes) throw CLI::ValidationError("--since", "needs --changes");
    });
    return cmd;
}

// A path that does not resolve is no error yet: with --changes the lookup goes on under the path
// as given, and otherwise the error is returned before the walk.
Result<void> run_analyze(const AnalyzeOpts& opts) {
    auto root = resolve_root(opts.path);
    if (opts.changes) {
        // The folder may be gone since its snapshots were taken.
        KUZO_TRY(given, root ? Result<fs::path>(root->given) : given_root(opts.path));
        // Snapshots are recorded under the resolved root, so that name is used while the folder
        // exists; once it is gone, the given path finds them if it held no links.
        const std::string name = root ? root->real : given->native();
        return run_changes({.root = name, .top = opts.top, .since = opts.since, .json = opts.json});
    }
    if (!root) return fail(root.error());
    return run_walk(*root, opts);
}

}  // namespace kuzo::cli
