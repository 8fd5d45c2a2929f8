/*
 * Groups found items by category and turns the groups into text. Both category_lines and
 * item_lines start from by_category, so the summary and the listing show the same groups in the
 * same order. A group points into the caller's candidates, which must outlive it. listing_text
 * joins the item lines with the keep lines.
 */
#include "cli/item_text.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "cli/scan_figures.hpp"
#include "common/saturating.hpp"
#include "output/local_time.hpp"
#include "output/report_text.hpp"
#include "output/size_text.hpp"

namespace kuzo::cli {
namespace {

struct CategoryItems {
    std::string_view category;
    std::uint64_t bytes = 0;
    std::vector<const plan::Candidate*> items;  // largest first, as the candidates come
};

// Groups start in catalogue order and the sort is stable, so categories of equal size keep that
// order.
std::vector<CategoryItems> by_category(std::span<const plan::Candidate> candidates) {
    std::vector<CategoryItems> groups;
    for (const plan::Location& loc : plan::catalogue()) {
        if (std::ranges::find(groups, loc.label, &CategoryItems::category) == groups.end())
            groups.push_back({loc.label, 0, {}});
    }
    for (const plan::Candidate& c : candidates) {
        auto group = std::ranges::find(groups, c.category, &CategoryItems::category);
        // A category that the catalogue lacks still gets a group, after the catalogue's own.
        if (group == groups.end()) group = groups.insert(groups.end(), CategoryItems{c.category, 0, {}});
        group->bytes = sat_add(group->bytes, c.bytes);
        group->items.push_back(&c);
    }
    // Tests the items, not the bytes: a category whose items are all empty files stays listed.
    std::erase_if(groups, [](const CategoryItems& g) { return g.items.empty(); });
    std::ranges::stable_sort(groups, [](const CategoryItems& a, const CategoryItems& b) { return a.bytes > b.bytes; });
    return groups;
}

// Whole days, rounded down: 180000 seconds give 2. An mtime in the future gives 0, since the
// negative difference would wrap to a huge number when cast to unsigned.
std::uint64_t age_days(const timespec& mtime, std::time_t now) {
    if (now <= mtime.tv_sec) return 0;
    return static_cast<std::uint64_t>(now - mtime.tv_sec) / 86400u;
}

}  // namespace

std::string category_lines(std::span<const plan::Candidate> candidates) {
    const auto groups = by_category(candidates);
    // The widest count sets the column: with counts of 5 and 120 it is 3, and 5 gets two spaces
    // before it.
    std::size_t count_width = 0;
    for (const CategoryItems& g : groups) count_width = std::max(count_width, std::to_string(g.items.size()).size());
    std::string r;
    for (const CategoryItems& g : groups) {
        const std::size_t n = g.items.size();
        r += "  " + output::pad_right(g.category, 24) + output::pad_left(output::size_text(g.bytes), 16) + "  " +
             output::pad_left(std::to_string(n), count_width) + (n == 1 ? " item" : " items") + "\n";
    }
    return r;
}

std::string item_lines(std::span<const plan::Candidate> candidates, std::time_t now) {
    std::string r;
    for (const CategoryItems& g : by_category(candidates)) {
        // Appended piece by piece: "\n" + string makes GCC 12 at -O3 warn falsely (-Wrestrict).
        r += '\n';
        r += g.category;
        r += '\n';
        for (const plan::Candidate* c : g.items) {
            r += output::pad_left(output::size_text(c->bytes), 12) + "  " +
                 output::pad_left(output::days_text(age_days(c->mtime, now)), 9) + "  " +
                 output::display_path(c->path) + "\n";
        }
    }
    return r;
}

// Reads the clock once, so all ages in one listing are measured from the same moment.
std::string item_lines(std::span<const plan::Candidate> candidates) {
    return item_lines(candidates, std::time(nullptr));
}

std::string listing_text(const plan::Collection& found) {
    std::string r = item_lines(found.candidates);
    if (!found.kept.empty()) {
        r += '\n';
        r += keep_lines(found);
    }
    return r;
}

}  // namespace kuzo::cli
