#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace kuzo::output {

// Widths count characters (code points), not bytes; longer texts are never cut.
std::string pad_left(std::string_view text, std::size_t width);
std::string pad_right(std::string_view text, std::size_t width);

// 44 box-drawing characters and a newline.
std::string separator_line();

// Label (trailing spaces included), then the value right-aligned in 16 characters, then a newline.
std::string figure_line(std::string_view label, std::string_view value);
std::string size_line(std::string_view label, std::uint64_t bytes);

// A path as a terminal shows it: invalid UTF-8 as U+FFFD, control characters escaped.
std::string display_path(const std::filesystem::path& path);

// An error report with every message of its chain escaped as display_path does.
std::string display_report(const Error& error);

// Writes to standard output / standard error.
void out(std::string_view text);
void err(std::string_view text);

// Flushes standard output; fails when this or any earlier write to it failed.
Result<void> flush_stdout();

}  // namespace kuzo::output
