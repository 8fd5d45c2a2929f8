/*
 * Matches typed words against names_table, exactly or by the smallest edit distance. The checks at
 * compile time reject a table in which a word could mean two entries, so the first exact match is
 * the only one.
 */
#include "plan/names.hpp"

#include <algorithm>
#include <numeric>
#include <vector>

namespace kuzo::plan {
namespace {

// Changes ASCII letters only and ignores the locale; other bytes pass through as they are.
constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// A word names one entry only: no key or name of one entry is a key or name of another.
constexpr bool names_are_unique() {
    for (std::size_t i = 0; i < names_table.size(); ++i) {
        for (std::size_t j = 0; j < names_table.size(); ++j) {
            if (i == j) continue;
            const Named& a = names_table[i];
            const Named& b = names_table[j];
            // Key against name is tested one way only, because the loops visit each pair in both
            // orders. An entry's own key and name may match, as "trash" and "Trash" do.
            if (same_name(a.key, b.key) || same_name(a.key, b.name) || same_name(a.name, b.name)) return false;
        }
    }
    return true;
}
static_assert(names_are_unique());

// Keys are typed on a command line: lower case, no spaces, nothing a shell would take apart.
constexpr bool keys_are_plain() {
    for (const Named& n : names_table) {
        if (n.key.empty()) return false;
        for (const char c : n.key) {
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
        }
    }
    return true;
}
static_assert(keys_are_plain());

// Rows that share a label share a key.
constexpr bool one_key_per_label() {
    for (const Location& a : catalogue_table) {
        for (const Location& b : catalogue_table) {
            // Fails in both directions: one label with two keys, or one key with two labels.
            // names_table takes the key from a label's first row, so a differing key in a later
            // row would be lost.
            if ((a.label == b.label) != (a.key == b.key)) return false;
        }
    }
    return true;
}
static_assert(one_key_per_label());

}  // namespace

std::optional<Named> find_named(std::string_view typed, bool categories_only) {
    for (const Named& n : names_table) {
        if (categories_only && !n.category) continue;
        if (same_name(n.key, typed) || same_name(n.name, typed)) return n;
    }
    return std::nullopt;
}

std::size_t edit_distance(std::string_view a, std::string_view b) {
    // Three rows of the optimal string alignment table: two back, one back, this one.
    std::vector<std::size_t> two(b.size() + 1), one(b.size() + 1), row(b.size() + 1);
    // Turning an empty prefix into the first j characters takes j insertions.
    std::iota(one.begin(), one.end(), std::size_t{0});
    for (std::size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const bool same = lower(a[i - 1]) == lower(b[j - 1]);
            row[j] = std::min({one[j] + 1, row[j - 1] + 1, one[j - 1] + (same ? 0 : 1)});
            // Handles swapped neighbours: for "nmp" and "npm", the last cell takes two[1] + 1 = 0
            // + 1, so the distance is 1 instead of 2.
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1]))
                row[j] = std::min(row[j], two[j - 2] + 1);
        }
        // After both swaps `one` holds the row just filled, and `row` the oldest one, whose cells
        // are overwritten before they are read. The result is therefore read from `one`, which
        // also holds the right answer when `a` is empty.
        std::swap(two, one);
        std::swap(one, row);
    }
    return one[b.size()];
}

std::optional<std::string_view> nearest_name(std::string_view typed, bool categories_only) {
    // Three typed characters allow 1 edit, and nine allow 3. Starting best_distance one higher
    // lets the strict comparison below accept exactly that many; on a tie the earlier entry wins,
    // and its key before its name.
    const std::size_t near_enough = std::max<std::size_t>(1, typed.size() / 3);
    std::optional<std::string_view> best;
    std::size_t best_distance = near_enough + 1;
    for (const Named& n : names_table) {
        if (categories_only && !n.category) continue;
        for (const std::string_view candidate : {n.key, n.name}) {
            const std::size_t d = edit_distance(typed, candidate);
            if (d < best_distance) {
                best = candidate;
                best_distance = d;
            }
        }
    }
    return best;
}

}  // namespace kuzo::plan
