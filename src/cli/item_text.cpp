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

namespace kuzo::engine {
namespace {

struct CategoryItems {
    std::string_view category;
    std::uint64_t bytes = 0;
    std::vector<const Candidate*> items;  // largest first, as the candidates come
};

std::vector<CategoryItems> by_category(std::span<const Candidate> candidates) {
    std::vector<CategoryItems> groups;
    for (const Location& loc : catalogue()) {
        if (std::ranges::find(groups, loc.label, &CategoryItems::category) == groups.end())
            groups.push_back({loc.label, 0, {}});
    }
    for (const Candidate& c : candidates) {
        auto group = std::ranges::find(groups, c.category, &CategoryItems::category);
        if (group == groups.end()) group = groups.insert(groups.end(), CategoryItems{c.category, 0, {}});
        group->bytes = sat_add(group->bytes, c.bytes);
        group->items.push_back(&c);
    }
    std::erase_if(groups, [](const CategoryItems& g) { return g.items.empty(); });
    std::ranges::stable_sort(groups, [](const CategoryItems& a, const CategoryItems& b) { return a.bytes > b.bytes; });
    return groups;
}

std::uint64_t age_days(const timespec& mtime, std::time_t now) {
    if (now <= mtime.tv_sec) return 0;
    return static_cast<std::uint64_t>(now - mtime.tv_sec) / 86400u;
}

}  // namespace

std::string category_lines(std::span<const Candidate> candidates) {
    const auto groups = by_category(candidates);
    std::size_t count_width = 0;
    for (const CategoryItems& g : groups) count_width = std::max(count_width, std::to_string(g.items.size()).size());
    std::string r;
    for (const CategoryItems& g : groups) {
        const std::size_t n = g.items.size();
        r += "  " + pad_right(g.category, 24) + pad_left(size_text(g.bytes), 16) + "  " +
             pad_left(std::to_string(n), count_width) + (n == 1 ? " item" : " items") + "\n";
    }
    return r;
}

std::string item_lines(std::span<const Candidate> candidates, std::time_t now) {
    std::string r;
    for (const CategoryItems& g : by_category(candidates)) {
        // Appended piece by piece: "\n" + string makes GCC 12 at -O3 warn falsely (-Wrestrict).
        r += '\n';
        r += g.category;
        r += '\n';
        for (const Candidate* c : g.items) {
            r += pad_left(size_text(c->bytes), 12) + "  " + pad_left(days_text(age_days(c->mtime, now)), 9) + "  " +
                 display_path(c->path) + "\n";
        }
    }
    return r;
}

std::string item_lines(std::span<const Candidate> candidates) { return item_lines(candidates, std::time(nullptr)); }

std::string listing_text(const Collection& found) {
    std::string r = item_lines(found.candidates);
    if (!found.kept.empty()) {
        r += '\n';
        r += keep_lines(found);
    }
    return r;
}

}  // namespace kuzo::engine
