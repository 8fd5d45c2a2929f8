/*
 * Builds the command tree, parses the arguments into one options struct per command, runs the
 * subcommand that was parsed and turns its outcome into an exit status. Two checks walk the raw
 * arguments before the parser does, because it would accept a value given to a flag and would name
 * no unknown command. The --skip, --min-age and --keep texts are collected raw while parsing and
 * checked afterwards, inside the same try block, so a bad one is reported like any other usage
 * error. Usage errors end with 2, while a failed command or a failed write to standard output ends
 * with 1.
 */
#include "cli/cli.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/utf8.hpp"
#include "common/version.hpp"
#include "cli/analyze.hpp"
#include "cli/catalogue.hpp"
#include "cli/clean.hpp"
#include "common/home.hpp"
#include "cli/held.hpp"
#include "cli/history.hpp"
#include "cli/number_option.hpp"
#include "cli/keep.hpp"
#include "safety/keep_list.hpp"
#include "plan/names.hpp"
#include "plan/options.hpp"
#include "output/report_text.hpp"
#include "cli/scan_json.hpp"
#include "cli/result.hpp"
#include "cli/scan.hpp"
#include "cli/stats.hpp"

namespace kuzo::cli {
namespace {

constexpr const char* about = "Kuzo-Cleaner — aggressive but safe macOS cleaner";

// The raw values of --skip and --min-age, checked once parsing is done.
struct SelectionArgs {
    std::vector<std::string> skip;
    std::vector<std::string> min_age;
    std::vector<std::string> keep;
};

// "Add crash-reports, appsupport, coreml": the keys of the categories a group option adds.
std::string adds(plan::Group group) {
    std::string keys;
    for (const plan::Location& loc : plan::catalogue_table) {
        // A key already in the text is not added again, so a category with several rows in the
        // table is named once.
        if (loc.group != group || keys.find(loc.key) != std::string::npos) continue;
        keys += (keys.empty() ? "" : ", ") + std::string(loc.key);
    }
    return "Add " + keys;
}

// The parser keeps references to `o` and `selection` and writes through them during parse, so both
// must outlive the CLI::App and stay where they are.
void add_opts(CLI::App& cmd, plan::Opts& o, SelectionArgs& selection) {
    cmd.add_flag("--deep", o.deep, adds(plan::Group::deep));
    cmd.add_flag("--dev", o.dev, adds(plan::Group::developer));
    cmd.add_flag("--max", o.max,
                 "Full safe cleanup analysis: every category, the device backups and the outside steps");
    cmd.add_flag("-v,--verbose", o.verbose, "List every item with its size and age (and, in clean, each removed item)");
    // One value per occurrence; repeat the option for more.
    cmd.add_option("--skip", selection.skip,
                   "Leave out a category or outside step, by key or name as catalogue lists them (repeatable)")
        ->type_name("NAME")
        ->allow_extra_args(false);
    cmd.add_option("--min-age", selection.min_age, "Minimum age in days for a category, by key or name (repeatable)")
        ->type_name("NAME=DAYS")
        ->allow_extra_args(false);
    cmd.add_option(
           "--keep", selection.keep,
           "Leave a path, what lies beneath it and any item holding it alone, besides the keep list (repeatable)")
        ->type_name("PATH")
        ->allow_extra_args(false);
}

// A bad name or day count is a usage error, found before anything is opened.
void apply_selection(const SelectionArgs& args, plan::Opts& o) {
    // Both lists are checked in one call. ValidationError derives from ParseError, so throwing it
    // here reaches the catch in run_cli and ends with status 2.
    auto selection = plan::Selection::parse(args.skip, args.min_age);
    if (!selection) throw CLI::ValidationError(selection.error().message());
    o.selection = std::move(*selection);
    const auto home_dir = find_home();
    for (const auto& arg : args.keep) {
        // An unknown home directory matters just for an argument that starts with "~"; an absolute
        // path such as /opt/x is still accepted without one.
        if (arg.starts_with('~') && !home_dir)
            throw CLI::ValidationError("--keep " + terminal_text(arg) + ": Cannot determine HOME");
        // The "/" passed when there is no home is reached only by arguments without a leading "~",
        // as the check above has already refused the others.
        auto path = safety::keep_argument(arg, home_dir.value_or(std::filesystem::path("/")));
        if (!path) throw CLI::ValidationError("--keep " + terminal_text(arg) + ": " + path.error().message());
        o.keep.push_back(*std::move(path));
    }
}

// Looks among the direct subcommands of `cmd`, whether parsed or not, so it can be used before
// parsing. Gives null when none has that name.
CLI::App* find_subcommand(CLI::App& cmd, const std::string& name) {
    const auto found = cmd.get_subcommands([&](CLI::App* sub) { return sub->check_name(name); });
    return found.empty() ? nullptr : found.front();
}

// The parser reads "--flag=value" as a value for the flag ("--yes=no" turns it
// off, "--deep=" turns it on), while none of our flags takes one.
void refuse_flag_values(CLI::App& app, int argc, char** argv) {
    // `cmd` follows the words down the command tree, so a flag is looked up in the command it was
    // typed after and not at the top level.
    CLI::App* cmd = &app;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // After a bare "--" the rest are positional values, where an "=" means nothing special.
        if (arg == "--") return;
        if (CLI::App* sub = find_subcommand(*cmd, arg)) {
            cmd = sub;
            continue;
        }
        const auto eq = arg.find('=');
        if (!arg.starts_with("--") || eq == std::string::npos) continue;
        // For "--yes=no" the "=" is at index 5, so this takes 3 characters from index 2: "yes".
        const std::string name = arg.substr(2, eq - 2);
        // An option that expects at most 0 items is a flag. Options that do take a value, such as
        // --hold=7, do not match and are left to the parser.
        const auto flags = cmd->get_options(
            [&](const CLI::Option* o) { return o->get_items_expected_max() == 0 && o->check_lname(name); });
        if (!flags.empty()) throw CLI::ArgumentMismatch::FlagOverride("--" + name);
    }
}

// The parser would only say that a command is required; name the word it did not know.
bool refuse_unknown_command(CLI::App& app, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.starts_with("-")) continue;  // the top level has flags only, none takes a value
        // The first word without a leading dash decides: if it is a command, the rest of the line
        // is the parser's to judge.
        if (find_subcommand(app, arg) != nullptr) return false;
        std::string names;
        // An empty filter gives all registered subcommands; calling without an argument would give
        // the parsed ones, and nothing has been parsed yet.
        for (const CLI::App* sub : app.get_subcommands({})) names += (names.empty() ? "" : ", ") + sub->get_name();
        std::cerr << "error: '" << terminal_text(arg) << "' is not a command\n"
                  << "Commands: " << names << "\n"
                  << "Run with --help for more information.\n";
        return true;
    }
    // No command word at all, as with --help or --version alone, is left to the parser.
    return false;
}

// A usage error quotes what was typed: each line is shown as text, never as terminal controls.
std::string terminal_lines(std::string_view text) {
    std::string shown;
    for (std::size_t start = 0; start < text.size();) {
        // The last line may lack a newline: find then gives npos, which min cuts to the text's
        // size. For "a\nb" the ends are 1 and 3, and no newline is added after "b".
        const auto end = std::min(text.find('\n', start), text.size());
        shown += terminal_text(text.substr(start, end - start));
        if (end < text.size()) shown += '\n';
        start = end + 1;
    }
    return shown;
}

// What `help TOPIC...` prints: the very screen of `TOPIC... --help`.
Result<std::string> help_screen(CLI::App& app, const std::vector<std::string>& topics) {
    CLI::App* cmd = &app;
    // The path grows with each topic, so `help scan` shows "kuzo-cleaner-engine scan" in its usage
    // line. With no topics the loop is skipped and the top-level screen results.
    std::string path = app.get_name();
    for (const auto& name : topics) {
        CLI::App* sub = find_subcommand(*cmd, name);
        if (sub == nullptr) return fail("unrecognized subcommand '" + name + "'");
        cmd = sub;
        path += " " + sub->get_name();
    }
    return cmd->get_formatter()->make_help(cmd, path, CLI::AppFormatMode::Normal);
}

// Anything the command printed must have reached standard output.
int checked_exit(int status) {
    // The flush comes first in the condition, so it happens for any status. A failed flush changes
    // the result only when it was 0; a usage error keeps its 2.
    if (auto flushed = output::flush_stdout(); !flushed && status == 0) {
        std::cerr << "Error: " << output::display_report(flushed.error()) << '\n';
        return 1;
    }
    return status;
}

}  // namespace

int run_cli(int argc, char** argv) {
    // The option structs declared below are bound to this parser by reference, and they are read
    // again after parsing to run the command.
    CLI::App app{about, "kuzo-cleaner-engine"};
    app.set_version_flag("-V,--version", "kuzo-cleaner " KUZO_VERSION);
    // Exactly one subcommand must be given, which is what lets the dispatch below take the first
    // branch that matches.
    app.require_subcommand(1);
    // An option that a subcommand does not know is an error there and is not tried on the top
    // level.
    app.fallthrough(false);

    plan::Opts scan_opts;
    SelectionArgs scan_selection;
    CLI::App* scan = app.add_subcommand("scan", "Report what a cleanup would find; deletes nothing");
    add_opts(*scan, scan_opts, scan_selection);
    bool scan_json = false;
    scan->add_flag("--json", scan_json, "Print the report as one JSON object");
    bool scan_explain = false;
    scan->add_flag("--explain", scan_explain, "Say what each category is and what deleting it costs later");

    plan::CleanOpts clean_opts;
    SelectionArgs clean_selection;
    CLI::App* clean = app.add_subcommand("clean", "Delete what the report finds, after asking, and record the run");
    add_opts(*clean, clean_opts.opts, clean_selection);
    clean->add_flag("--dry-run", clean_opts.dry_run, "Show actions without deleting");
    clean->add_flag("--yes", clean_opts.yes, "Skip confirmation");
    clean
        ->add_option("--hold", clean_opts.hold_days,
                     "Move what goes into the held folder for DAYS days, so that undo can bring it back; 0 deletes "
                     "at once, device backups too (default: device backups are held 7 days)")
        ->type_name("DAYS")
        ->transform(decimal_in(0, 365));
    clean
        ->add_option("--hold-backups", clean_opts.hold_backup_days,
                     "Days to hold the device backups (default: --hold's, or 7)")
        ->type_name("DAYS")
        ->transform(decimal_in(0, 365));

    CLI::App* result = app.add_subcommand("result", "Latest cleanup result for the macOS UI");

    HistoryOpts history_opts;
    CLI::App* history = add_history_command(app, history_opts);

    StatsOpts stats_opts;
    CLI::App* stats = add_stats_command(app, stats_opts);

    KeepOpts keep_opts;
    CLI::App* keep = add_keep_command(app, keep_opts);

    AnalyzeOpts analyze_opts;
    CLI::App* analyze = add_analyze_command(app, analyze_opts);

    HeldOpts held_opts;
    // Three commands are added at once, so their pointers are stored in `held_opts` rather than
    // returned.
    add_held_commands(app, held_opts);
    CatalogueOpts catalogue_opts;
    CLI::App* catalogue = add_catalogue_command(app, catalogue_opts);

    std::vector<std::string> help_topics;
    CLI::App* help = app.add_subcommand("help", "Print this message or the help of the given subcommand(s)");
    help->add_option("subcommand", help_topics, "The command whose help to print");

    // With no arguments the help goes to standard error with status 2, so a script does not
    // mistake it for a successful run.
    if (argc <= 1) {
        std::cerr << app.help();
        return 2;
    }

    if (refuse_unknown_command(app, argc, argv)) return 2;

    try {
        // Must come before parse, which would already have stored the value in the flag. Inside
        // the try, so its exception is printed like the parser's own.
        refuse_flag_values(app, argc, argv);
        app.parse(argc, argv);
        // Done just for the command that was typed: the other one's arguments are empty and its
        // options go unused.
        if (scan->parsed()) apply_selection(scan_selection, scan_opts);
        if (clean->parsed()) apply_selection(clean_selection, clean_opts.opts);
    } catch (const CLI::ParseError& e) {
        // Help and version screens go through our own output, whose failures are caught.
        std::ostringstream screen;
        std::ostringstream complaint;
        // exit writes help and version screens to the first stream and gives 0; errors go to the
        // second with the parser's own codes, which are all turned into 2 below.
        const int status = app.exit(e, screen, complaint);
        output::out(screen.str());
        // Only when there is one: standard error flushes standard output first, and a failure
        // there is for checked_exit to report.
        if (!complaint.str().empty()) std::cerr << terminal_lines(complaint.str());
        return checked_exit(status == 0 ? 0 : 2);
    }

    // Handled apart from the other commands because an unknown topic is a usage error with status
    // 2, not a failed command with status 1.
    if (help->parsed()) {
        auto screen = help_screen(app, help_topics);
        if (!screen) {
            std::cerr << "error: " << terminal_text(screen.error().message()) << '\n';
            return 2;
        }
        output::out(*screen);
        return checked_exit(0);
    }

    Result<void> outcome;
    if (scan->parsed()) {
        outcome = scan_json ? run_scan_json(scan_opts) : run_scan(scan_opts, scan_explain);
    } else if (clean->parsed()) {
        outcome = run_clean(clean_opts);
    } else if (result->parsed()) {
        outcome = print_result();
    } else if (history->parsed()) {
        outcome = run_history(history_opts);
    } else if (stats->parsed()) {
        outcome = run_stats(stats_opts);
    } else if (keep->parsed()) {
        outcome = run_keep(keep_opts);
    } else if (analyze->parsed()) {
        outcome = run_analyze(analyze_opts);
    } else if (held_opts.held->parsed()) {
        outcome = run_held(held_opts);
    } else if (held_opts.undo->parsed()) {
        outcome = run_undo(held_opts);
    } else if (held_opts.purge->parsed()) {
        outcome = run_purge(held_opts);
    } else if (catalogue->parsed()) {
        outcome = run_catalogue(catalogue_opts);
    }
    // Flushed only after success, so that a command's own error is not replaced by one about the
    // output.
    if (outcome) outcome = output::flush_stdout();
    if (!outcome) {
        std::cerr << "Error: " << output::display_report(outcome.error()) << '\n';
        return 1;
    }
    return 0;
}

}  // namespace kuzo::cli
