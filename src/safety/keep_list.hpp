#pragma once

// The user's keep list: paths the engine never lists, measures or deletes, nor anything beneath
// them or any item that holds one. Stored in the data folder, one path per line; while there is
// no file, the shipped defaults apply.
//
// A line holds its name byte for byte except for an escape: "\\" is a backslash, "\n" a line
// break, and a backslash before a space, tab or carriage return is that character. White space
// at either end of a line that is not escaped is not part of the name (hand editing, CRLF
// files), and any other backslash stands for itself. `keep_list_with` writes every backslash
// and line break escaped, and a name's last character when it is white space.
//
// Edits take keep-list.lock in the data folder from reading the list to the rename that replaces
// it, so two at once both count. Readers take no lock: the rename gives them the old file or the
// new one, whole.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "common/unique_fd.hpp"

namespace kuzo::safety {

inline constexpr const char* keep_list_file_name = "keep-list.txt";
inline constexpr const char* keep_list_lock_name = "keep-list.lock";
inline constexpr std::size_t keep_list_size_limit = std::size_t{1} << 20;
// How long an edit waits for another one; a holder stopped with Ctrl-Z must not hang it for ever.
inline constexpr std::chrono::milliseconds keep_list_lock_wait{5000};

// The text a list starts from: a header and the caches whose loss breaks a tool until a large
// download, each with the reason.
std::string_view default_keep_list();

// The absolute paths of `text`, in order and in normal form (common/path_text). "~" and "~/..."
// are under `home`; "#" starts a comment line. A line that is no absolute path is an error naming
// its number.
Result<std::vector<std::filesystem::path>> parse_keep_list(std::string_view text, const std::filesystem::path& home);

// A path given on the command line, made absolute ("~/..." under `home`, else from the current
// folder) and normal: "a/file.db/" keeps the file "a/file.db".
Result<std::filesystem::path> keep_argument(std::string_view arg, const std::filesystem::path& home);

struct KeepList {
    std::filesystem::path file;
    bool stored = false;  // the file exists; otherwise `text` is the defaults
    std::string text;
    std::vector<std::filesystem::path> paths;
};

// The list in the data folder, or the defaults when it has no file.
Result<KeepList> load_keep_list();

// `list`'s text with `paths` appended (those not in it yet, escaped) or removed (each must be in
// it, or nothing changes); the removed lines take the comment lines right above them along. A list
// that would grow past the size limit is an error: it could not be read back.
Result<std::string> keep_list_with(const KeepList& list, std::span<const std::filesystem::path> paths);
Result<std::string> keep_list_without(const KeepList& list, std::span<const std::filesystem::path> paths,
                                      const std::filesystem::path& home);

// The edit lock, released when the descriptor is closed. Fails after `keep_list_lock_wait`.
Result<UniqueFd> lock_keep_list();

// Replaces the file atomically, creating the data folder when needed.
Result<void> store_keep_list(const KeepList& list, std::string_view text);

// Two spellings of one path ("a//b/", "a/./b") compare equal; ".." and links are left alone.
bool same_keep_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace kuzo::safety
