#include "cli/keep.hpp"

#include "common/home.hpp"
#include "safety/keep_list.hpp"
#include "output/report_text.hpp"

namespace kuzo::engine {
namespace fs = std::filesystem;

CLI::App* add_keep_command(CLI::App& app, KeepOpts& opts) {
    CLI::App* keep = app.add_subcommand("keep", "List the paths that scan and clean leave alone, or edit the list");
    keep->require_subcommand(0, 1);
    opts.add = keep->add_subcommand("add", "Keep these paths, what lies beneath them and any item that holds one");
    opts.add->add_option("PATH", opts.paths, "Path to keep")->required();
    opts.remove = keep->add_subcommand("remove", "Take these paths off the list (also the shipped ones)");
    opts.remove->add_option("PATH", opts.paths, "Path on the list")->required();
    return keep;
}

Result<void> run_keep(const KeepOpts& opts) {
    KUZO_TRY(list, load_keep_list());
    const bool adding = opts.add != nullptr && opts.add->parsed();
    const bool removing = opts.remove != nullptr && opts.remove->parsed();
    if (!adding && !removing) {
        for (const fs::path& p : list->paths) out(display_path(p) + "\n");
        return {};
    }
    KUZO_TRY(home_dir, home());
    std::vector<fs::path> paths;
    for (const std::string& arg : opts.paths) {
        auto path = keep_argument(arg, *home_dir);
        if (!path) return fail(std::move(path).error().context("keep " + arg));
        paths.push_back(*std::move(path));
    }
    KUZO_TRY(text, adding ? keep_list_with(*list, paths) : keep_list_without(*list, paths, *home_dir));
    if (*text == list->text && list->stored) return {};
    return store_keep_list(*list, *text);
}

}  // namespace kuzo::engine
