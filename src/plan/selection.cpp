/*
 * Turns the --skip and --min-age arguments into a Selection and answers the planner's questions
 * about it. Parsing stops at the first bad argument and returns its message, so no partly filled
 * Selection gets out. Typed words are replaced by the names in names_table, which is why the
 * queries can compare categories exactly, without regard to how the user spelled them.
 */
#include "plan/selection.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <optional>

#include "plan/catalogue_table.hpp"
#include "plan/names.hpp"

namespace kuzo::plan {
namespace {

std::string quote(std::string_view text) { return fmt::format("\"{}\"", text); }

// Only an unknown name gets the list: the nearest name, then every key.
Error unknown_name(std::string_view option, const std::string& what, std::string_view typed, bool categories_only) {
    // Also serves a name that is known but is no category; `what` then says so, and the suggestion
    // and the keys are limited to categories.
    std::string message = fmt::format("{}: {}", option, what);
    if (const auto near = nearest_name(typed, categories_only)) message += "; did you mean " + quote(*near) + "?";
    std::string keys;
    for (const Named& n : names_table) {
        if (categories_only && !n.category) continue;
        keys += (keys.empty() ? "" : ", ") + std::string(n.key);
    }
    message += "\nKeys: " + keys + "\n";
    message += "The names the reports show (\"npm cache\"";
    message += categories_only ? ", \"Logs\")" : ", \"Docker images\")";
    message += " work too; `kuzo-cleaner-engine catalogue` lists both.";
    return Error(std::move(message));
}

std::optional<std::uint64_t> whole_days(std::string_view text) {
    std::uint64_t days = 0;
    const auto* end = text.data() + text.size();
    // from_chars takes no leading space or plus sign, nor a minus for an unsigned value, and
    // reports overflow through `ec`. Checking that it stopped at the end rejects "7d", which would
    // otherwise read as 7.
    const auto [stop, ec] = std::from_chars(text.data(), end, days);
    if (text.empty() || ec != std::errc{} || stop != end) return std::nullopt;
    return days;
}

}  // namespace

Result<Selection> Selection::parse(std::span<const std::string> skip, std::span<const std::string> min_age) {
    Selection s;
    for (const std::string& typed : skip) {
        const auto named = find_named(typed, false);
        if (!named) return fail(unknown_name("--skip", "unknown name " + quote(typed), typed, false));
        if (!named->category) {
            // Steps are bits, so naming one twice changes nothing; categories need the check below
            // to stay unique.
            s.steps_ |= named->steps;
        } else if (!s.skips(named->name)) {
            s.categories_.push_back(named->name);
        }
    }
    for (const std::string& arg : min_age) {
        // Splits at the last "=", so "npm=7" gives "npm" and "7". An empty DAYS is refused further
        // down.
        const auto eq = arg.rfind('=');
        if (eq == std::string::npos) return fail(Error("--min-age: expected NAME=DAYS, got " + quote(arg)));
        const std::string_view typed = std::string_view(arg).substr(0, eq);
        // Searches the steps as well, so that a step gets the message that it has no minimum age
        // instead of being called unknown.
        const auto named = find_named(typed, false);
        if (!named) return fail(unknown_name("--min-age", "unknown name " + quote(typed), typed, true));
        if (!named->category) {
            return fail(
                unknown_name("--min-age", quote(typed) + " has no minimum age: only categories have one", typed, true));
        }
        const auto days = whole_days(std::string_view(arg).substr(eq + 1));
        if (!days) {
            const std::string range = "from 0 to " + std::to_string(std::numeric_limits<std::uint64_t>::max());
            return fail(Error("--min-age: " + quote(arg) + ": DAYS must be a whole number " + range));
        }
        // The view refers to the table's constant text, not to the argument, so it stays valid
        // after the arguments are gone.
        const std::string_view label = named->name;
        const auto given = std::ranges::find(s.min_ages_, label, &std::pair<std::string_view, std::uint64_t>::first);
        if (given == s.min_ages_.end()) {
            // Repeats are compared by label: "npm=3" with "npm cache=3" is accepted and stored
            // once, while "npm=3" with "npm=5" is an error, so the order of options never decides.
            s.min_ages_.emplace_back(label, *days);
        } else if (given->second != *days) {
            return fail(Error("--min-age: " + quote(label) + " given twice with different values"));
        }
    }
    return s;
}

bool Selection::skips(std::string_view category) const {
    // Device backups are stored as a step, not in categories_, so their name is answered from the
    // step bits. This relies on their entry being the first in step_names.
    if (category == step_names[0].name) return skips(Step::device_backups);
    return std::ranges::find(categories_, category) != categories_.end();
}

// True for an empty list of steps.
bool Selection::skips_all(std::span<const Step> steps) const {
    return std::ranges::all_of(steps, [&](Step step) { return skips(step); });
}

// A given age replaces the catalogue's outright, even when lower: "gradle=0" turns 14 days into 0.
std::uint64_t Selection::min_age(std::string_view category, std::uint64_t catalogue_age) const {
    const auto given = std::ranges::find(min_ages_, category, &std::pair<std::string_view, std::uint64_t>::first);
    return given == min_ages_.end() ? catalogue_age : given->second;
}

}  // namespace kuzo::plan
