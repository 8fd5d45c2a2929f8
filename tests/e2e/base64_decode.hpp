#pragma once

#include <string>

namespace kuzo::test {

// The bytes of RFC 4648 base64 text; written apart from the engine's encoder, so as to check it.
inline std::string base64_decode(const std::string& text) {
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    unsigned bits = 0, count = 0;
    for (const char ch : text) {
        if (ch == '=') break;
        bits = bits << 6 | static_cast<unsigned>(digits.find(ch));
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes += static_cast<char>(bits >> count & 0xFF);
        }
    }
    return bytes;
}

}  // namespace kuzo::test
