#include "cli/number_option.hpp"

#include <charconv>
#include <string>

namespace kuzo::cli {

CLI::Validator decimal_in(std::uint64_t min, std::uint64_t max) {
    const auto check = [min, max](std::string& text) -> std::string {
        std::uint64_t value = 0;
        const char* end = text.data() + text.size();
        const auto [stop, ec] = std::from_chars(text.data(), end, value);
        const bool digits_only = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
        if (!digits_only || ec != std::errc{} || stop != end || value < min || value > max) {
            return "expected a whole number from " + std::to_string(min) + " to " + std::to_string(max) + ", got \"" +
                   text + "\"";
        }
        // What the parser converts next, with no leading zero left for it to read as octal.
        text = std::to_string(value);
        return {};
    };
    return CLI::Validator(check, "");
}

}  // namespace kuzo::cli
