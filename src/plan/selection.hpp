#pragma once

// What `--skip NAME` and `--min-age NAME=DAYS` leave out or change. A name is
// a key or a name of plan/names.hpp: a catalogue category ("npm", "uv cache"),
// the device backups ("mobilesync", "iPhone / iPad") or an outside step
// ("brew", "Docker images"). The empty selection changes nothing.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "plan/step_table.hpp"

namespace kuzo::plan {

class Selection {
public:
    // From the raw option values, in the order given. The error message names
    // the option and the offending value; an unknown name gets the nearest one
    // and the list of keys.
    static Result<Selection> parse(std::span<const std::string> skip, std::span<const std::string> min_age);

    // `category` is a catalogue label.
    bool skips(std::string_view category) const;
    bool skips(Step step) const { return (steps_ & bit(step)) != 0; }
    // True when every given step is skipped.
    bool skips_all(std::span<const Step> steps) const;

    // The minimum age for the catalogue rows labelled `category`.
    std::uint64_t min_age(std::string_view category, std::uint64_t catalogue_age) const;

    static constexpr unsigned bit(Step step) { return step_bit(step); }

private:
    std::vector<std::string_view> categories_;  // catalogue labels, static
    unsigned steps_ = 0;
    std::vector<std::pair<std::string_view, std::uint64_t>> min_ages_;
};

}  // namespace kuzo::plan
