#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <limits>

namespace kuzo::cli {

// The largest count or id an option takes: what the history stores as a signed 64-bit integer.
inline constexpr std::uint64_t largest_number = std::numeric_limits<std::int64_t>::max();

// For ->transform(), which hands the parser the checked text. Plain decimal only: "010" is ten, while "0x10", "-1",
// "+2" and a number past `max` are usage errors that name the option and the range. The parser would read a leading 0
// as octal, "0x" as hex, and bring a number past its type's range back to the bound.
CLI::Validator decimal_in(std::uint64_t min, std::uint64_t max = largest_number);

}  // namespace kuzo::cli
