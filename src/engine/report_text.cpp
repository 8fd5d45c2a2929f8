/*
 * Builds the aligned pieces of the text reports and writes finished text to standard output or
 * standard error. Both writers hold the progress lock until they return, so the progress line
 * cannot be drawn into the middle of a message.
 */
#include "engine/report_text.hpp"

#include <cstdio>

#include "common/utf8.hpp"
#include "engine/progress.hpp"
#include "engine/size_text.hpp"

namespace kuzo::engine {

std::string pad_left(std::string_view text, std::size_t width) {
    const std::size_t n = utf8_width(text);
    // Text wider than the column is kept whole; the test also stops the unsigned subtraction from
    // wrapping. "ab" in width 5 gets three spaces.
    std::string s(n < width ? width - n : 0, ' ');
    s.append(text);
    return s;
}

std::string pad_right(std::string_view text, std::size_t width) {
    const std::size_t n = utf8_width(text);
    std::string s(text);
    s.append(n < width ? width - n : 0, ' ');
    return s;
}

std::string separator_line() {
    std::string s;
    for (int i = 0; i < 44; ++i) s += "\u2500";
    s += '\n';
    return s;
}

std::string figure_line(std::string_view label, std::string_view value) {
    std::string s(label);
    s += pad_left(value, 16);
    s += '\n';
    return s;
}

std::string size_line(std::string_view label, std::uint64_t bytes) { return figure_line(label, size_text(bytes)); }

// For showing only: bytes that are not valid UTF-8 are not preserved, so the result may not name
// the file.
std::string display_path(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

void out(std::string_view text) {
    const auto quiet = progress::quiet();
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void err(std::string_view text) {
    const auto quiet = progress::quiet();
    // Keep the two streams in order when both go to one terminal or file.
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace kuzo::engine
