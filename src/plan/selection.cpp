#include "plan/selection.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <optional>

#include "plan/catalogue_table.hpp"

namespace kuzo::engine {
namespace {

struct StepName {
    std::string_view name;
    unsigned steps;
};

constexpr unsigned brew = Selection::bit(Step::brew_autoremove) | Selection::bit(Step::brew_cleanup);
constexpr unsigned docker = Selection::bit(Step::docker_build_cache) | Selection::bit(Step::docker_images) |
                            Selection::bit(Step::docker_containers) | Selection::bit(Step::docker_networks);

constexpr auto step_names = std::to_array<StepName>({
    {"iPhone / iPad", Selection::bit(Step::device_backups)},
    {"Homebrew", brew},
    {"Homebrew autoremove", Selection::bit(Step::brew_autoremove)},
    {"Homebrew cleanup", Selection::bit(Step::brew_cleanup)},
    {"Docker", docker},
    {"Docker build cache", Selection::bit(Step::docker_build_cache)},
    {"Docker images", Selection::bit(Step::docker_images)},
    {"Docker containers", Selection::bit(Step::docker_containers)},
    {"Docker networks", Selection::bit(Step::docker_networks)},
    {"Xcode simulators", Selection::bit(Step::xcode_simulators)},
});

bool same_name(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::ranges::equal(a, b, {}, lower, lower);
}

// The catalogue's spelling of `name`, or nothing.
std::optional<std::string_view> category_named(std::string_view name) {
    for (const Location& loc : catalogue_table) {
        if (same_name(loc.label, name)) return loc.label;
    }
    return std::nullopt;
}

std::optional<StepName> step_named(std::string_view name) {
    for (const StepName& s : step_names) {
        if (same_name(s.name, name)) return s;
    }
    return std::nullopt;
}

std::string quote(std::string_view text) { return fmt::format("\"{}\"", text); }

std::string quoted_list(bool with_steps) {
    std::string list;
    const auto add = [&](std::string_view name) {
        const std::string quoted = quote(name);
        if (list.find(quoted) != std::string::npos) return;  // "uv cache" twice
        if (!list.empty()) list += ", ";
        list += quoted;
    };
    for (const Location& loc : catalogue_table) add(loc.label);
    if (with_steps) {
        for (const StepName& s : step_names) add(s.name);
    }
    return list;
}

// Every refusal lists the names the option takes.
Error refusal(std::string_view option, const std::string& what, bool with_steps) {
    return Error(fmt::format("{}: {}; valid names: {}", option, what, quoted_list(with_steps)));
}

std::optional<std::uint64_t> whole_days(std::string_view text) {
    std::uint64_t days = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, days);
    if (text.empty() || ec != std::errc{} || stop != end) return std::nullopt;
    return days;
}

}  // namespace

Result<Selection> Selection::parse(std::span<const std::string> skip, std::span<const std::string> min_age) {
    Selection s;
    for (const std::string& name : skip) {
        if (auto step = step_named(name)) {
            s.steps_ |= step->steps;
        } else if (auto label = category_named(name)) {
            if (!s.skips(*label)) s.categories_.push_back(*label);
        } else {
            return fail(refusal("--skip", "unknown name " + quote(name), true));
        }
    }
    for (const std::string& arg : min_age) {
        const auto eq = arg.rfind('=');
        if (eq == std::string::npos) return fail(refusal("--min-age", "expected NAME=DAYS, got " + quote(arg), false));
        const std::string_view name = std::string_view(arg).substr(0, eq);
        const auto label = category_named(name);
        if (!label) return fail(refusal("--min-age", "unknown category " + quote(name), false));
        const auto days = whole_days(std::string_view(arg).substr(eq + 1));
        if (!days) {
            const std::string range = "from 0 to " + std::to_string(std::numeric_limits<std::uint64_t>::max());
            return fail(refusal("--min-age", quote(arg) + ": DAYS must be a whole number " + range, false));
        }
        const auto given = std::ranges::find(s.min_ages_, *label, &std::pair<std::string_view, std::uint64_t>::first);
        if (given == s.min_ages_.end()) {
            s.min_ages_.emplace_back(*label, *days);
        } else if (given->second != *days) {
            return fail(refusal("--min-age", quote(*label) + " given twice with different values", false));
        }
    }
    return s;
}

bool Selection::skips(std::string_view category) const {
    if (category == "iPhone / iPad") return skips(Step::device_backups);
    return std::ranges::find(categories_, category) != categories_.end();
}

bool Selection::skips_all(std::span<const Step> steps) const {
    return std::ranges::all_of(steps, [&](Step step) { return skips(step); });
}

std::uint64_t Selection::min_age(std::string_view category, std::uint64_t catalogue_age) const {
    const auto given = std::ranges::find(min_ages_, category, &std::pair<std::string_view, std::uint64_t>::first);
    return given == min_ages_.end() ? catalogue_age : given->second;
}

}  // namespace kuzo::engine
