/*
 * Turns the fixed tables of the plan into what the "catalogue" command prints. category_rows and
 * step_rows build the rows for both formats, so the text and the JSON list the same entries in the
 * same order and differ in how an absent value is shown. add_catalogue_command has to run before
 * the command line is parsed and run_catalogue after it, with the same options object between
 * them.
 */
#include "cli/catalogue.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf8.hpp"
#include "output/local_time.hpp"
#include "output/report_text.hpp"
#include "plan/catalogue.hpp"
#include "plan/names.hpp"

namespace kuzo::cli {
namespace {

struct CategoryRow {
    std::string_view key;
    std::string_view name;
    std::vector<std::string> folders;  // "~/..."
    // None shows as "-" in the text and as null in the JSON.
    std::optional<std::uint64_t> min_age_days;
    std::string_view option;  // "" when always scanned
};

struct StepRow {
    std::string_view key;
    std::string_view name;
    std::vector<std::string_view> commands;
};

std::vector<CategoryRow> category_rows() {
    std::vector<CategoryRow> rows;
    for (const plan::Location& loc : plan::catalogue_table) {
        // Locations that share a label become one row. The first one sets the key, age and option;
        // later ones add only their folder, so locations with the same label are expected to agree
        // on the rest.
        const auto same = std::ranges::find(rows, loc.label, &CategoryRow::name);
        if (same != rows.end()) {
            same->folders.push_back(plan::home_relative(loc.relative_path));
            continue;
        }
        rows.push_back({loc.key,
                        loc.label,
                        {plan::home_relative(loc.relative_path)},
                        loc.min_age_days,
                        selecting_option(loc.group)});
    }
    // Emptied whole, whatever the age of what is in it.
    const plan::StepName& backups = plan::step_names.front();
    // Key and name come from the first entry of step_names, while step_rows leaves out the entry
    // for device_backups. The two have to be the same entry: in another order the backups would be
    // shown under a foreign name and that step listed twice.
    rows.push_back(
        {backups.key, backups.name, {plan::home_relative(plan::backup_relative_path)}, std::nullopt, "--max"});
    return rows;
}

std::vector<StepRow> step_rows() {
    std::vector<StepRow> rows;
    for (const plan::StepName& s : plan::step_names) {
        if (s.steps == plan::step_bit(plan::Step::device_backups)) continue;
        StepRow row{s.key, s.name, {}};
        for (const plan::OutsideCommand& c : plan::outside_commands) {
            // A named entry may stand for several steps, kept as bits, so its row collects the
            // commands of each step it contains, in the order of outside_commands.
            if ((s.steps & step_bit(c.step)) != 0) row.commands.push_back(c.text);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string joined(const auto& items, std::string_view between) {
    std::string text;
    for (const auto& item : items) {
        if (!text.empty()) text += between;
        text += item;
    }
    return text;
}

// Width of a left-aligned column: the widest cell or the heading, plus a gap of 2. With the
// heading "KEY" and a longest key of 8 that is 10; with no rows it is 5.
template <typename Row>
std::size_t widest(const std::vector<Row>& rows, std::string_view heading, auto field) {
    std::size_t width = utf8_width(heading);
    for (const Row& r : rows) width = std::max(width, utf8_width(field(r)));
    return width + 2;
}

std::string catalogue_text() {
    const auto categories = category_rows();
    const auto steps = step_rows();
    const auto age = [](const CategoryRow& r) { return r.min_age_days ? output::days_text(*r.min_age_days) : "-"; };
    const auto option = [](const CategoryRow& r) { return std::string(r.option.empty() ? "none" : r.option); };
    // One width for both tables, so that their KEY and NAME columns line up.
    const std::size_t key_width = std::max(widest(categories, "KEY", [](auto& r) { return r.key; }),
                                           widest(steps, "KEY", [](auto& r) { return r.key; }));
    const std::size_t name_width = std::max(widest(categories, "NAME", [](auto& r) { return r.name; }),
                                            widest(steps, "NAME", [](auto& r) { return r.name; }));
    // This column is right-aligned and its gap is written separately after it, so the 2 that
    // widest adds is taken off again.
    const std::size_t age_width = widest(categories, "MIN AGE", age) - 2;
    const std::size_t option_width = widest(categories, "OPTION", option);

    std::string r = "KUZO CLEANER CATALOGUE\n";
    r += output::separator_line();
    r += output::pad_right("KEY", key_width) + output::pad_right("NAME", name_width) +
         output::pad_left("MIN AGE", age_width) + "  " + output::pad_right("OPTION", option_width) + "FOLDERS\n";
    for (const CategoryRow& c : categories) {
        r += output::pad_right(c.key, key_width) + output::pad_right(c.name, name_width) +
             output::pad_left(age(c), age_width) + "  " + output::pad_right(option(c), option_width) +
             joined(c.folders, ", ") + "\n";
    }
    r += "\nOUTSIDE STEPS (--max)\n";
    r += output::pad_right("KEY", key_width) + output::pad_right("NAME", name_width) + "COMMANDS\n";
    for (const StepRow& s : steps) {
        r += output::pad_right(s.key, key_width) + output::pad_right(s.name, name_width) + joined(s.commands, "; ") +
             "\n";
    }
    r += "\n--max selects every category. --skip takes any key or name above, in any case; --min-age takes\n"
         "those of a category with a minimum age.\n";
    return r;
}

std::string catalogue_json() {
    using nlohmann::ordered_json;
    ordered_json categories = ordered_json::array();
    for (const CategoryRow& c : category_rows()) {
        categories.push_back({{"key", c.key},
                              {"name", c.name},
                              {"folders", c.folders},
                              {"min_age_days", c.min_age_days ? ordered_json(*c.min_age_days) : ordered_json(nullptr)},
                              {"option", c.option.empty() ? ordered_json(nullptr) : ordered_json(c.option)}});
    }
    ordered_json steps = ordered_json::array();
    for (const StepRow& s : step_rows()) {
        steps.push_back({{"key", s.key}, {"name", s.name}, {"commands", s.commands}});
    }
    const ordered_json doc = {{"categories", std::move(categories)}, {"outside_steps", std::move(steps)}};
    return doc.dump() + "\n";
}

}  // namespace

// CLI11 keeps a reference to opts.json and fills it during the parse, so opts has to live at least
// until then.
CLI::App* add_catalogue_command(CLI::App& app, CatalogueOpts& opts) {
    CLI::App* cmd = app.add_subcommand(
        "catalogue", "What scan and clean cover: each category and outside step, its key, folders and default age");
    cmd->add_flag("--json", opts.json, "Print JSON instead of text");
    return cmd;
}

Result<void> run_catalogue(const CatalogueOpts& opts) {
    output::out(opts.json ? catalogue_json() : catalogue_text());
    return {};
}

}  // namespace kuzo::cli
