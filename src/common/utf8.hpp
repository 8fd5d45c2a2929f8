#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kuzo {

// Decodes bytes as UTF-8, replacing each invalid sequence (maximal subpart) with U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Number of code points in valid UTF-8 text; used for column widths.
std::size_t utf8_width(std::string_view text);

}  // namespace kuzo
