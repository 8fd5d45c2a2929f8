#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kuzo {

// RFC 4648 base64, with padding: the exact bytes of a name that JSON can only show as lossy text.
std::string base64(std::string_view bytes);

// The bytes `base64` encoded; nothing for text that is not padded base64.
std::optional<std::string> from_base64(std::string_view text);

}  // namespace kuzo
