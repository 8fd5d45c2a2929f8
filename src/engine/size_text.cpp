#include "engine/size_text.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>

namespace kuzo::engine {

std::string size_text(std::uint64_t bytes) {
    static constexpr std::array<const char*, 9> units = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB", "ZiB", "YiB"};
    auto v = static_cast<double>(bytes);
    std::size_t unit = 0;
    while (v >= 1024.0 && unit + 1 < units.size()) {
        v /= 1024.0;
        ++unit;
    }
    // Fixed-point formatting rounds exact ties to even, which the report relies on (1152 B -> 1.12 KiB).
    if (std::trunc(v) == v) return fmt::format("{:.0f} {}", v, units[unit]);
    return fmt::format("{:.2f} {}", v, units[unit]);
}

}  // namespace kuzo::engine
