#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kuzo {

// True when the bytes are valid UTF-8 as they stand.
bool is_valid_utf8(std::string_view bytes);

// Decodes bytes as UTF-8, replacing each invalid sequence (maximal subpart) with U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Text for a terminal: lossy UTF-8 in which control characters (C0, DEL, C1) become "\xNN" and
// the bidirectional embeddings, overrides and isolates become "\uNNNN", so that no name can move
// the cursor, change the terminal's state or start a line of its own.
std::string terminal_text(std::string_view bytes);

// Number of code points in valid UTF-8 text; used for column widths.
std::size_t utf8_width(std::string_view text);

}  // namespace kuzo
