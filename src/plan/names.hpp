#pragma once

// Every name that `--skip` and `--min-age` take: a category of the catalogue, the device
// backups or an outside step, each by its key ("npm") or by its name as the reports and the
// history show it ("npm cache"), compared without regard to case.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "plan/catalogue_table.hpp"
#include "plan/step_table.hpp"

namespace kuzo::plan {

struct Named {
    std::string_view key;
    std::string_view name;
    bool category = false;  // a catalogue category, which has a minimum age
    unsigned steps = 0;     // otherwise the steps it names
};

namespace detail {

constexpr std::size_t distinct_labels() {
    std::size_t n = 0;
    for (std::size_t i = 0; i < catalogue_table.size(); ++i) {
        bool seen = false;
        for (std::size_t j = 0; j < i; ++j) seen = seen || catalogue_table[j].label == catalogue_table[i].label;
        if (!seen) ++n;
    }
    return n;
}

}  // namespace detail

inline constexpr std::size_t name_count = detail::distinct_labels() + step_names.size();

// The categories in catalogue order (rows sharing a label once), then the steps.
inline constexpr std::array<Named, name_count> names_table = [] {
    std::array<Named, name_count> all{};
    std::size_t n = 0;
    for (const Location& loc : catalogue_table) {
        bool seen = false;
        for (std::size_t j = 0; j < n; ++j) seen = seen || all[j].name == loc.label;
        if (!seen) all[n++] = {loc.key, loc.label, true, 0};
    }
    for (const StepName& s : step_names) all[n++] = {s.key, s.name, false, s.steps};
    return all;
}();

// The option that selects a group's categories: none for the base group ("").
constexpr std::string_view selecting_option(Group group) {
    switch (group) {
        case Group::base: return "";
        case Group::deep: return "--deep";
        case Group::developer: return "--dev";
    }
    return "";
}

// What `typed` names, its key or its name in any case; only categories when `categories_only`.
std::optional<Named> find_named(std::string_view typed, bool categories_only);

// The key or name nearest to `typed` by edit distance (a swap of two neighbours counts as one
// edit), when it is near enough to be a slip: at most a third of what was typed, and at least one.
std::optional<std::string_view> nearest_name(std::string_view typed, bool categories_only);

// Edits (insertions, deletions, substitutions, swaps of neighbours) from `a` to `b`, ignoring case.
std::size_t edit_distance(std::string_view a, std::string_view b);

}  // namespace kuzo::plan
