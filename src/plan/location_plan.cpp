/*
 * Decides a fate for each enabled catalogue location before anything is listed. Paths are first
 * resolved to identities with their lineage (the place itself and the folders above it), so later
 * tests compare places, not spellings, and see through links. The passes depend on their order:
 * keep rules and data folder first, then the places of enabled and skipped locations, then one
 * fate each, then a choice between locations at the same place, and last the device backups. The
 * fence gathers matching rules along the way.
 */
#include "plan/location_plan.hpp"

#include <algorithm>
#include <ranges>

#include "plan/catalogue.hpp"
#include "common/data_folder.hpp"
#include "safety/keep_rules.hpp"

namespace kuzo::plan {
namespace fs = std::filesystem;

namespace {

// One shared identity is enough. Given a location's lineage and the kept places, it answers
// whether the location lies at or beneath one of them.
bool meets(const IdentitySet& lineage, const IdentitySet& set) {
    return std::ranges::any_of(lineage, [&](const Identity& id) { return set.contains(id); });
}

// A lineage includes the place itself, so the first test is needed: a location linked to the home
// folder itself must not count as inside it.
bool strictly_inside(const safety::ResolvedPlace& place, const safety::ResolvedPlace& home) {
    return place.id != home.id && place.lineage.contains(home.id);
}

// Whether another enabled location's path holds this one's (Crash reports in Logs).
bool nested_in_enabled(const Location& loc, const Opts& opts) {
    // Compares the catalogue paths as text, so it also works for a location that could not be
    // resolved. The added "/" stops a folder from matching a sibling whose name merely begins the
    // same way.
    return std::ranges::any_of(catalogue_table, [&](const Location& outer) {
        return &outer != &loc && location_enabled(outer, opts) &&
               loc.relative_path.starts_with(std::string(outer.relative_path) + "/");
    });
}

// Absence is not a failure here: it comes back as a successful result holding an empty optional,
// and callers test the two separately.
Result<std::optional<safety::ResolvedPlace>> place_of(const fs::path& path, std::string_view what) {
    auto place = safety::find_place(path);
    if (!place) return fail(std::move(place).error().context("Cannot tell where " + std::string(what) + " leads"));
    return place;
}

}  // namespace

std::string home_relative(const fs::path& relative) { return "~/" + relative.native(); }

bool location_enabled(const Location& loc, const Opts& opts) {
    switch (loc.group) {
        case Group::base: return !opts.selection.skips(loc.label);
        case Group::deep: return (opts.deep || opts.max) && !opts.selection.skips(loc.label);
        case Group::developer: return (opts.dev || opts.max) && !opts.selection.skips(loc.label);
    }
    return false;
}

Result<LocationPlan> plan_locations(const Opts& opts, const fs::path& home) {
    LocationPlan plan;
    auto fence = std::make_shared<safety::Fence>();
    for (const Location& loc : catalogue_table) {
        if (!location_enabled(loc, opts)) continue;
        plan.locations.push_back({&loc, home / loc.relative_path, opts.selection.min_age(loc.label, loc.min_age_days)});
    }
    KUZO_TRY(home_place, place_of(home, "the home folder"));
    // Each planned location keeps its default fate, absent, and the fence is empty but not null.
    if (!*home_place) {
        plan.fence = std::move(fence);
        return plan;  // no home folder, nothing in it
    }
    const safety::ResolvedPlace& real_home = **home_place;

    KUZO_TRY(rules, safety::KeepRules::load(opts.keep));
    // With ~/Library/Caches/pip kept, `kept` also receives Library/Caches and Library, while
    // `kept_places` receives pip alone. That is why Library/Caches can still be listed although
    // something in it is kept.
    for (const safety::ResolvedPlace& place : (*rules)->places()) {
        plan.kept.insert(place.lineage.begin(), place.lineage.end());
        plan.kept_places.insert(place.id);
    }
    fence->keep = *std::move(rules);

    // The engine's own records are never listed or measured, wherever a location leads.
    KUZO_TRY(data_place, place_of(home / data_folder_relative, "the engine's data folder"));
    if (*data_place) {
        plan.own_data = (*data_place)->lineage;
        plan.own_data_place = (*data_place)->id;
    }

    // Every location that is cleaned or skipped, wherever it leads. A location not selected at all
    // is left to the one it lies in, which takes it whole.
    std::vector<std::optional<safety::ResolvedPlace>> places(catalogue_table.size());
    for (std::size_t i = 0; i < catalogue_table.size(); ++i) {
        const Location& loc = catalogue_table[i];
        const bool skipped = opts.selection.skips(loc.label);
        if (!skipped && !location_enabled(loc, opts)) continue;
        auto place = place_of(home / loc.relative_path, home_relative(loc.relative_path));
        if (!place) {
            // Unresolvable and on its own, it is only not cleaned; the listing says why.
            if (skipped || nested_in_enabled(loc, opts)) return fail(std::move(place).error());
            continue;
        }
        places[i] = *std::move(place);
        // The resolved place stays in `places` even when it leads out of the home folder, so the
        // next pass can tell outside_home from absent. Only places inside the home folder are held
        // or fenced.
        if (!places[i] || !strictly_inside(*places[i], real_home)) continue;
        plan.held_locations.insert(places[i]->lineage.begin(), places[i]->lineage.end());
        fence->locations.push_back(places[i]->real);
    }

    for (PlannedLocation& planned : plan.locations) {
        // `location` points into catalogue_table, so the difference is the row's index, which
        // `places` shares.
        const auto i = static_cast<std::size_t>(planned.location - catalogue_table.data());
        const std::optional<safety::ResolvedPlace>& place = places[i];
        if (!place) {
            planned.fate = Fate::absent;
        } else if (!strictly_inside(*place, real_home)) {
            planned.fate = Fate::outside_home;
        } else if (plan.own_data_place && place->lineage.contains(*plan.own_data_place)) {
            planned.fate = Fate::own_data;
        } else if (meets(place->lineage, plan.kept_places)) {
            planned.fate = Fate::kept;
        } else if (std::ranges::any_of(std::views::iota(std::size_t{0}, places.size()), [&](std::size_t j) {
                       // Identity must be equal; lying inside is not enough. If .gradle/caches
                       // links to a skipped pip cache, it is skipped too, but Library/Caches stays
                       // listed when only the pip cache inside it is skipped.
                       return places[j] && places[j]->id == place->id && opts.selection.skips(catalogue_table[j].label);
                   })) {
            planned.fate = Fate::skipped;
        } else {
            planned.fate = Fate::listed;
        }
    }
    // Two locations at one place would list each item twice: the stricter age takes them.
    for (PlannedLocation& planned : plan.locations) {
        if (planned.fate != Fate::listed) continue;
        const auto i = static_cast<std::size_t>(planned.location - catalogue_table.data());
        for (const PlannedLocation& other : plan.locations) {
            const auto j = static_cast<std::size_t>(other.location - catalogue_table.data());
            if (j == i || other.fate != Fate::listed || places[j]->id != places[i]->id) continue;
            // If rows with ages 14 and 7 meet at one place, the 7 becomes shared and the 14 stays
            // listed. At equal ages the earlier row stays. The winner is never marked, so exactly
            // one location remains for each place.
            if (other.min_age_days > planned.min_age_days || (other.min_age_days == planned.min_age_days && j < i)) {
                planned.fate = Fate::shared;
            }
        }
    }

    if (opts.max && !opts.selection.skips(Step::device_backups)) {
        auto place = safety::find_place(home / backup_relative_path);
        if (!place || !*place) {
            plan.backups = Fate::absent;  // emptying reports what it cannot read
        } else if (!strictly_inside(**place, real_home)) {
            plan.backups = Fate::outside_home;
        } else if (plan.own_data.contains((*place)->id) ||
                   (plan.own_data_place && (*place)->lineage.contains(*plan.own_data_place))) {
            plan.backups = Fate::own_data;
        } else if (meets((*place)->lineage, plan.kept_places) || plan.kept.contains((*place)->id)) {
            // The folder has a single fate, so it is left alone as a whole if it lies beneath a
            // kept place or holds one. A catalogue location that holds one is still listed.
            plan.backups = Fate::kept;
        } else {
            plan.backups = Fate::listed;
        }
    }
    plan.fence = std::move(fence);
    return plan;
}

}  // namespace kuzo::plan
