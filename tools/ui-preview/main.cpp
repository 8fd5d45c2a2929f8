// Draws the menu-bar app's windows as PNG pictures with their view trees:
//
//     kuzo-ui-preview --home DIR --out OUT [NAME…]
//     kuzo-ui-preview --demo --out OUT [NAME…]
//
// NAME is launch, menu, popup, statistics, about or settings (all when none
// is given). With --demo the windows come from a made-up home with a few
// weeks of history; the popup is then also drawn for a run that had errors,
// as popup-warnings, and for one that holds the device backups for undo, as popup-held; and the
// menu after a run that failed, as menu-failed.

#include <CLI/CLI.hpp>
#include <fmt/core.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "history/history_db.hpp"
#include "tools/ui-preview/demo_home.hpp"
#include "tools/ui-preview/preview.hpp"
#include "tools/ui-preview/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using kuzo::preview::PreviewSetup;
using kuzo::preview::TempFolder;

// Returns the exit status for a failed run, so main can report and return in one statement.
int report_failure(const kuzo::Error& error) {
    fmt::print(stderr, "kuzo-ui-preview: {}\n", error.report());
    return 1;
}

bool draw(const PreviewSetup& setup, std::string_view name, std::string_view stem) {
    auto picture = kuzo::preview::draw_window(setup, name, stem);
    if (!picture) {
        report_failure(picture.error());
        return false;
    }
    // Only picture paths go to standard output; messages go to standard error, so the output can
    // be piped on.
    std::printf("%s\n", picture->png.c_str());
    // Missing glyphs are a warning here: the picture has been written and the draw still counts as
    // done.
    if (picture->stats.unknown_glyphs != 0) {
        std::fprintf(stderr, "kuzo-ui-preview: %s: %d unknown glyphs\n", std::string(name).c_str(),
                     picture->stats.unknown_glyphs);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App cli{"Draws the menu-bar app's windows into PNG files with their view trees."};
    std::string home;
    std::string out;
    std::string bundle = kuzo::preview::default_bundle().string();
    bool demo = false;
    std::vector<std::string> names;
    double scale = 2.0;
    cli.add_option("--home", home, "home folder the windows read (history, latest result, settings)");
    cli.add_flag("--demo", demo, "use a temporary home with a made-up history");
    cli.add_option("--out", out, "folder for NAME.png and NAME.txt")->required();
    cli.add_option("--bundle", bundle, "the built application bundle, for its images");
    cli.add_option("--scale", scale, "pixels per point")->check(CLI::Range(0.5, 4.0));
    bool as_shown = false;
    cli.add_flag("--as-shown", as_shown, "draw scroll areas as the window opens them, not whole");
    cli.add_option("names", names, "launch, menu, popup, statistics, about, settings (default: all)");
    CLI11_PARSE(cli, argc, argv);

    if (demo == !home.empty()) {
        std::fputs("kuzo-ui-preview: give either --home DIR or --demo\n", stderr);
        return 2;
    }
    for (const auto& name : names) {
        if (!kuzo::preview::is_window_name(name)) {
            std::fprintf(stderr, "kuzo-ui-preview: unknown window \"%s\"\n", name.c_str());
            return 2;
        }
    }
    if (names.empty()) names.assign(kuzo::preview::window_names.begin(), kuzo::preview::window_names.end());

    std::error_code ec;
    fs::create_directories(out, ec);
    if (ec) {
        std::fprintf(stderr, "kuzo-ui-preview: cannot create %s: %s\n", out.c_str(), ec.message().c_str());
        return 1;
    }

    PreviewSetup setup{home, out, bundle, scale, as_shown};
    std::optional<TempFolder> demo_home;
    std::optional<TempFolder> warning_home;
    std::optional<TempFolder> held_home;
    if (demo) {
        demo_home.emplace("kuzo-ui-preview");
        warning_home.emplace("kuzo-ui-preview");
        held_home.emplace("kuzo-ui-preview");
        if (demo_home->path().empty() || warning_home->path().empty() || held_home->path().empty()) {
            std::fputs("kuzo-ui-preview: cannot make a temporary folder\n", stderr);
            return 1;
        }
        const auto now = kuzo::history::now_seconds();
        using kuzo::preview::DemoEnding;
        for (auto [folder, ending] :
             {std::pair{&*demo_home, DemoEnding::normal}, std::pair{&*warning_home, DemoEnding::with_errors},
              std::pair{&*held_home, DemoEnding::held}}) {
            if (auto made = kuzo::preview::make_demo_home(folder->path(), now, ending); !made) {
                return report_failure(made.error());
            }
        }
        setup.home = demo_home->path();
    }

    for (const auto& name : names) {
        if (!draw(setup, name, name)) return 1;
        if (demo && name == "menu") {
            PreviewSetup failed = setup;
            failed.failed_run = true;
            if (!draw(failed, "menu", "menu-failed")) return 1;
        }
        if (demo && name == "popup") {
            PreviewSetup warnings = setup;
            warnings.home = warning_home->path();
            if (!draw(warnings, "popup", "popup-warnings")) return 1;
            PreviewSetup held = setup;
            held.home = held_home->path();
            if (!draw(held, "popup", "popup-held")) return 1;
        }
    }
    return 0;
}
