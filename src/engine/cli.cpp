/*
 * Turns the command line into one run of the engine and its outcome into an exit status. CLI11
 * fills the option structs while parsing, and the subcommand that was parsed then decides which
 * function receives them. Status 0 means success, 1 a run that returned an error, and 2 a command
 * line that could not be used. The option structs must outlive the parse, because the flags are
 * bound to their fields by reference.
 */
#include "engine/cli.hpp"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <sstream>

#include "common/error.hpp"
#include "engine/clean_run.hpp"
#include "engine/options.hpp"
#include "engine/report_text.hpp"
#include "history/latest_result.hpp"
#include "engine/scan_report.hpp"

namespace kuzo::engine {
namespace {

constexpr const char* about = "Kuzo-Cleaner — aggressive but safe macOS cleaner";

void add_opts(CLI::App& cmd, Opts& o) {
    cmd.add_flag("--deep", o.deep);
    cmd.add_flag("--dev", o.dev);
    cmd.add_flag("--max", o.max, "Full safe cleanup analysis");
    cmd.add_flag("-v,--verbose", o.verbose);
}

Result<void> print_result() {
    auto text = history::latest_result_json();
    if (!text) return fail(text.error());
    out(*text + "\n");
    return {};
}

}  // namespace

int run_cli(int argc, char** argv) {
    CLI::App app{about, "kuzo-cleaner"};
    app.set_version_flag("-V,--version", "kuzo-cleaner 0.3.0");
    app.require_subcommand(1);
    app.fallthrough(false);

    Opts scan_opts;
    CLI::App* scan = app.add_subcommand("scan");
    add_opts(*scan, scan_opts);

    CleanOpts clean_opts;
    CLI::App* clean = app.add_subcommand("clean");
    add_opts(*clean, clean_opts.opts);
    clean->add_flag("--dry-run", clean_opts.dry_run, "Show actions without deleting");
    clean->add_flag("--yes", clean_opts.yes, "Skip confirmation");

    CLI::App* result = app.add_subcommand("result", "Latest cleanup result for the macOS UI");

    std::vector<std::string> help_topics;
    CLI::App* help = app.add_subcommand("help", "Print this message or the help of the given subcommand(s)");
    help->add_option("subcommand", help_topics);

    // Handled before parsing, so that a bare call prints the whole help on standard error instead
    // of CLI11's complaint about a missing subcommand.
    if (argc <= 1) {
        std::cerr << app.help();
        return 2;
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // CLI11's help and version signals also derive from ParseError, so this handler has to
        // come last. Its exit prints the message; the number it returns is dropped in favour of 2.
        app.exit(e, std::cout, std::cerr);
        return 2;
    }

    Result<void> outcome;
    if (help->parsed()) {
        const CLI::App* topic = &app;
        // Each name is looked up inside the one before it: "help scan" prints the help of scan,
        // while "help scan clean" fails because scan has no subcommands.
        for (const auto& name : help_topics) {
            try {
                topic = const_cast<CLI::App*>(topic)->get_subcommand(name);
            } catch (const CLI::OptionNotFound&) {
                std::cerr << "error: unrecognized subcommand '" << name << "'\n";
                return 2;
            }
        }
        std::cout << topic->help();
        return 0;
    }
    if (scan->parsed()) {
        outcome = run_scan(scan_opts);
    } else if (clean->parsed()) {
        outcome = run_clean(clean_opts);
    } else if (result->parsed()) {
        outcome = print_result();
    }

    // Pushes out both stdio and iostream output, so that the report comes before an error line
    // written to standard error.
    std::fflush(stdout);
    std::cout.flush();
    if (!outcome) {
        std::cerr << "Error: " << outcome.error().report() << '\n';
        return 1;
    }
    return 0;
}

}  // namespace kuzo::engine
