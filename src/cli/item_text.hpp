#pragma once

// What `scan` and `clean` both say about the items they found.

#include <ctime>
#include <span>
#include <string>

#include "plan/catalogue.hpp"

namespace kuzo::cli {

// One line per category, largest first (ties in catalogue order), with its size aligned under
// the figure lines and its count of items: "  npm cache      1.50 GiB  12 items".
std::string category_lines(std::span<const plan::Candidate> candidates);

// Every item grouped by category, the categories as `category_lines` orders them: the
// category's name, then one line per item, largest first, with its size and its age at `now`.
std::string item_lines(std::span<const plan::Candidate> candidates, std::time_t now);
std::string item_lines(std::span<const plan::Candidate> candidates);

// What -v lists: the items, then, after an empty line, "KEEP path" for each item or location
// left alone for the keep list.
std::string listing_text(const plan::Collection& found);

}  // namespace kuzo::cli
