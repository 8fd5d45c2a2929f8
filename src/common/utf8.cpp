/*
 * Checks, repairs and measures UTF-8, and escapes text meant for a terminal. The validity check
 * and the repair share one sequence scanner, so they agree on what is valid. The terminal escaping
 * runs the repair first and relies on its output being well formed.
 */
#include "common/utf8.hpp"

namespace kuzo {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the valid sequence starting at s[i], or 0 when invalid; `maximal`
// receives how many bytes form the maximal invalid subpart in that case.
std::size_t valid_sequence(std::string_view s, std::size_t i, std::size_t& maximal) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    maximal = 1;
    if (b0 < 0x80) return 1;
    std::size_t len = 0;
    // The narrowed bounds apply to the second byte only. After E0 and F0 they shut out overlong
    // forms, after ED the surrogates, and after F4 anything above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        // A stray continuation byte, C0, C1 or F5 and above cannot start a sequence.
        return 0;
    }
    for (std::size_t k = 1; k < len; ++k) {
        if (i + k >= s.size()) return 0;
        const auto b = static_cast<unsigned char>(s[i + k]);
        const unsigned char l = k == 1 ? lo : 0x80;
        const unsigned char h = k == 1 ? hi : 0xBF;
        if (b < l || b > h) return 0;
        // For E2 82 41 this reaches 2 before 41 fails, so the caller replaces two bytes with one
        // mark and still keeps the "A".
        maximal = k + 1;
    }
    return len;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t maximal = 1;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = valid_sequence(bytes, i, maximal);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t maximal = 1;
        const std::size_t n = valid_sequence(bytes, i, maximal);
        if (n > 0) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out.append(replacement);
            i += maximal;
        }
    }
    return out;
}

std::string terminal_text(std::string_view bytes) {
    const std::string text = lossy_utf8(bytes);
    std::string out;
    out.reserve(text.size());
    constexpr char hex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < text.size();) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        // Lead bytes are decoded without checks, and text[i + k] stays in range, only because
        // lossy_utf8 has already run.
        const std::size_t len = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
        char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1Fu) : len == 3 ? (b0 & 0x0Fu) : (b0 & 0x07u);
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
            out += "\\x";
            // Two digits are enough, as the code point is at most 9F here.
            out += hex[cp >> 4];
            out += hex[cp & 0xF];
        } else if ((cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069)) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += hex[(cp >> shift) & 0xF];
        } else {
            out.append(text, i, len);
        }
        i += len;
    }
    return out;
}

std::size_t utf8_width(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text) {
        // Continuation bytes look like 10xxxxxx; counting the others counts one per code point.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    }
    return n;
}

}  // namespace kuzo
