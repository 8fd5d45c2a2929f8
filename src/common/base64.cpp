/*
 * Turns bytes into padded base64 text and back, three bytes to four digits at a time through a
 * 24-bit group. Both directions use the same digit table, where a digit's position is its value. A
 * foreign character or misplaced padding rejects the whole text.
 */
#include "common/base64.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace kuzo {

namespace {
constexpr std::string_view digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}  // namespace

std::string base64(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        }
        // With n bytes present, n + 1 digits carry data and '=' fills the rest: "M" (0x4D) makes
        // the group 0x4D0000, digits 19 and 16, so "TQ==".
        for (std::size_t k = 0; k < 4; ++k) out += k <= n ? digits[group >> (18 - 6 * k) & 63] : '=';
    }
    return out;
}

std::optional<std::string> from_base64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t group = 0;
        std::size_t pad = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char ch = text[i + k];
            std::size_t value = 0;
            // '=' counts only in the last two places of the last group, and once one is seen no
            // digit may follow: "TQ=A" is refused.
            if (ch == '=' && i + 4 == text.size() && k >= 2) {
                ++pad;
            } else if (pad != 0 || (value = digits.find(ch)) == std::string_view::npos) {
                return std::nullopt;
            }
            group = group << 6 | static_cast<std::uint32_t>(value);
        }
        for (std::size_t k = 0; k < 3 - pad; ++k) out += static_cast<char>(group >> (16 - 8 * k) & 0xFF);
    }
    return out;
}

}  // namespace kuzo
