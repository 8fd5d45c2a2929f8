#include "output/size_text.hpp"

#include <string_view>

#include "common/unit_text.hpp"

namespace kuzo::output {

namespace {

constexpr std::string_view unit_names[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB", "ZiB", "YiB"};
constexpr int unit_decimals[] = {0, 2, 2, 2, 2, 2, 2, 2, 2};

}  // namespace

std::string size_text(std::uint64_t bytes) {
    return kuzo::size_in_units(bytes, {.names = unit_names, .decimals = unit_decimals, .whole_without_decimals = true});
}

}  // namespace kuzo::output
