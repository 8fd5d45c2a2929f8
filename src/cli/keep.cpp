/*
 * Declares the keep command with its subcommands and carries out the one that was parsed. Parsing
 * fills KeepOpts: the callbacks turn the raw arguments into paths, and the stored subcommand
 * pointers later tell run_keep which edit was asked for. An edit locks the list, loads it, builds
 * the new text and stores it, in that order. Paths go to standard output and warnings to standard
 * error, so a script can read the first alone.
 */
#include "cli/keep.hpp"

#include <algorithm>

#include "common/home.hpp"
#include "common/utf8.hpp"
#include "output/report_text.hpp"
#include "safety/keep_list.hpp"
#include "safety/places.hpp"

namespace kuzo::cli {
namespace fs = std::filesystem;

namespace {

// The paths are resolved while parsing, so that a bad one is a usage error like a bad --keep.
void resolve_paths(KeepOpts& opts, const std::string& command) {
    const auto home_dir = find_home();
    // Emptied first, so that running the callback again does not add the same paths twice.
    opts.paths.clear();
    for (const std::string& arg : opts.args) {
        const std::string shown = "keep " + command + (arg.empty() ? "" : " " + terminal_text(arg));
        // A path with ~ stops here when there is no home, so the / passed below is never used for
        // one.
        if (arg.starts_with('~') && !home_dir) throw CLI::ValidationError(shown + ": Cannot determine HOME");
        auto path = safety::keep_argument(arg, home_dir.value_or(fs::path("/")));
        if (!path) throw CLI::ValidationError(shown + ": " + path.error().message());
        opts.paths.push_back(*std::move(path));
    }
}

// Prints a path given twice, or in two forms that same_keep_path holds equal, just once. The
// warnings do not fail the command: by now the list is stored.
void print_kept(const std::vector<fs::path>& paths) {
    std::vector<fs::path> shown;
    for (const fs::path& p : paths) {
        if (std::ranges::any_of(shown, [&](const fs::path& q) { return safety::same_keep_path(p, q); })) continue;
        shown.push_back(p);
        output::out(output::display_path(p) + "\n");
        auto place = safety::find_place(p);
        if (!place) {
            output::err("warning: cannot tell where " + output::display_path(p) +
                        " leads, and scan and clean stop until it can: " + output::display_report(place.error()) +
                        "\n");
        } else if (!*place) {
            output::err("warning: nothing is at " + output::display_path(p) + " now; it is kept all the same\n");
        }
    }
}

}  // namespace

// The options and callbacks hold references to opts, so it must outlive the parse.
CLI::App* add_keep_command(CLI::App& app, KeepOpts& opts) {
    CLI::App* keep = app.add_subcommand("keep", "List the paths that scan and clean leave alone, or edit the list");
    // Zero subcommands is allowed because keep alone lists. At most one is, so add and remove can
    // share opts.args.
    keep->require_subcommand(0, 1);
    CLI::App* list = keep->add_subcommand("list", "List the paths, as keep alone does");
    list->add_flag("--null", opts.null, "Each path as it is stored, ended by a NUL byte instead of a line break");
    opts.add = keep->add_subcommand("add", "Keep these paths, what lies beneath them and any item that holds one");
    opts.add->add_option("PATH", opts.args, "Path to keep")->required();
    opts.add->parse_complete_callback([&opts] { resolve_paths(opts, "add"); });
    opts.remove = keep->add_subcommand("remove", "Take these paths off the list (also the shipped ones)");
    opts.remove->add_option("PATH", opts.args, "Path on the list")->required();
    opts.remove->parse_complete_callback([&opts] { resolve_paths(opts, "remove"); });
    return keep;
}

Result<void> run_keep(const KeepOpts& opts) {
    // Neither pointer parsed means keep alone or keep list; both take the listing branch, which
    // needs no lock.
    const bool adding = opts.add != nullptr && opts.add->parsed();
    const bool removing = opts.remove != nullptr && opts.remove->parsed();
    if (!adding && !removing) {
        KUZO_TRY(list, safety::load_keep_list());
        for (const fs::path& p : list->paths) {
            // A name's bytes as they are: one with a line break or a byte that is not UTF-8
            // can be handed back to `keep remove` only so.
            output::out(opts.null ? p.native() + '\0' : output::display_path(p) + "\n");
        }
        return {};
    }
    KUZO_TRY(lock, safety::lock_keep_list());  // held until the new list is in place
    // Loaded under the lock: two edits that both started from the old list would each store their
    // own result, and the later one would undo the earlier.
    KUZO_TRY(list, safety::load_keep_list());
    KUZO_TRY(home_dir, home());
    KUZO_TRY(text, adding ? safety::keep_list_with(*list, opts.paths)
                          : safety::keep_list_without(*list, opts.paths, *home_dir));
    // An unchanged list is not written again, unless it has not been stored yet; then it is
    // written even with the same text.
    if (*text != list->text || !list->stored) {
        if (auto stored = safety::store_keep_list(*list, *text); !stored) return stored;
    }
    if (adding) print_kept(opts.paths);
    return {};
}

}  // namespace kuzo::cli
