#pragma once

// Paths as texts of whole names, with nothing looked up on disk. Repeated separators, a trailing
// one and "." components name nothing; ".." is a name like any other and links are not followed,
// so two texts are one path here only when they hold the same names.

#include <optional>
#include <string>
#include <string_view>

namespace kuzo {

// The one spelling: "/a/b" for "/a//./b/", "/" for "//", "a/b" for "./a/b", "" for "", "." or "./".
std::string normal_path_text(std::string_view text);

// Both absolute or both relative, with the same names in the same order.
bool same_path_text(std::string_view a, std::string_view b);

// `path` is `base` or lies beneath it.
bool path_text_within(std::string_view path, std::string_view base);

// The normal form without its last name; none for a text that names nothing ("", ".", "/").
std::optional<std::string> parent_path_text(std::string_view text);

// `text` with no separator at its end ("/" stays "/"); its names, "." ones too, as they are.
std::string_view without_trailing_separators(std::string_view text);

}  // namespace kuzo
