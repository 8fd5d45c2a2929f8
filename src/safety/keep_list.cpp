/*
 * Reads, edits and stores the user's kept paths as plain text, so that lines an edit does not
 * concern survive it. Loading turns the stored text, or the built-in defaults, into normalized
 * absolute paths; the two edit functions only return new text, which a separate call writes to
 * disk. An edit takes the lock first, then loads, changes and stores while it still holds the
 * descriptor, since two edits that loaded the same text would otherwise overwrite one another.
 */
#include "safety/keep_list.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "common/atomic_write.hpp"
#include "common/bounded_read.hpp"
#include "common/file_lock.hpp"
#include "common/home.hpp"
#include "common/path_text.hpp"
#include "common/data_folder.hpp"

namespace kuzo::safety {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view defaults_text =
    "# Paths that kuzo-cleaner-engine never lists, measures or deletes, nor anything beneath them,\n"
    "# nor any item that holds one. One path per line, absolute or starting with ~/; lines that\n"
    "# start with # are comments. Edit with: kuzo-cleaner-engine keep add|remove PATH...\n"
    "\n"
    "# Playwright's browsers: its tests cannot start until several hundred MB are downloaded again.\n"
    "~/Library/Caches/ms-playwright\n"
    "# The Cypress app itself: Cypress cannot run until it is downloaded again.\n"
    "~/Library/Caches/Cypress\n"
    "# Poetry keeps its projects' virtual environments here: each would have to be rebuilt.\n"
    "~/Library/Caches/pypoetry/virtualenvs\n";

// The views point into text, which must outlive them. A final line break starts no extra line:
// "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        lines.push_back(text.substr(0, nl));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

// White space at either end of a line is hand editing (or a CRLF file), not part of the name.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// The name a line holds, escapes undone (keep_list.hpp has the rule). A backslash that escapes
// nothing is itself, so lists written before names were escaped keep their meaning.
std::string unescaped(std::string_view line) {
    std::string name;
    std::size_t kept = 0;  // the name's length up to its last character that is not blank
    std::size_t i = 0;
    while (i < line.size() && is_blank(line[i])) ++i;
    for (; i < line.size(); ++i) {
        const char c = line[i];
        const char next = i + 1 < line.size() ? line[i + 1] : '\0';
        if (c == '\\' && (next == '\\' || next == 'n' || is_blank(next))) {
            name += next == 'n' ? '\n' : next;
            kept = name.size();
            ++i;
            continue;
        }
        name += c;
        if (!is_blank(c)) kept = name.size();
    }
    name.resize(kept);
    return name;
}

// The line that gives back `name` exactly (unescaped's inverse).
std::string escaped(std::string_view name) {
    std::string line;
    for (const char c : name) {
        if (c == '\\') {
            line += "\\\\";
        } else if (c == '\n') {
            line += "\\n";
        } else {
            line += c;
        }
    }
    if (!name.empty() && is_blank(name.back())) line.insert(line.size() - 1, 1, '\\');
    return line;
}

// Only "~" and "~/..." are expanded. "~bob/x" gives nullopt, which a list line then rejects as not
// absolute and a command-line argument takes as a name in the current folder.
std::optional<fs::path> under_home(std::string_view text, const fs::path& home) {
    if (text == "~") return home;
    if (text.starts_with("~/")) return home / text.substr(2);
    return std::nullopt;
}

// A path line, nullopt for a blank or comment line.
Result<std::optional<fs::path>> parse_line(std::string_view raw, const fs::path& home) {
    // The trimmed view only decides whether the line is blank or a comment. The name comes from
    // the raw line, because trimming would cut an escaped blank at the end and leave its backslash
    // behind.
    const std::string_view line = trim(raw);
    if (line.empty() || line.front() == '#') return std::optional<fs::path>();
    const std::string name = unescaped(raw);
    if (name.find('\0') != std::string::npos) return fail("holds a NUL byte");
    if (auto p = under_home(name, home)) return std::optional<fs::path>(normal_path_text(p->native()));
    // front() is valid here: a line with at least one character that is not blank leaves at least
    // one in the name.
    if (name.front() != '/') return fail("not an absolute path (start it with / or ~/)");
    return std::optional<fs::path>(normal_path_text(name));
}

}  // namespace

std::string_view default_keep_list() { return defaults_text; }

bool same_keep_path(const fs::path& a, const fs::path& b) { return same_path_text(a.native(), b.native()); }

// One bad line fails the whole list, since skipping it would silently leave its path unprotected.
// Blank and comment lines still count, so the number in the error matches the file.
Result<std::vector<fs::path>> parse_keep_list(std::string_view text, const fs::path& home) {
    std::vector<fs::path> paths;
    const auto lines = split_lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto path = parse_line(lines[i], home);
        if (!path) return fail("line " + std::to_string(i + 1) + ": " + path.error().message());
        if (*path) paths.push_back(**path);
    }
    return paths;
}

// Takes the argument byte for byte, as trimming and escapes belong to the lines of the list. The
// current folder is looked up only for a relative argument, so the other forms work even where
// that lookup fails.
Result<fs::path> keep_argument(std::string_view arg, const fs::path& home) {
    if (arg.empty()) return fail("an empty path");
    if (arg.find('\0') != std::string_view::npos) return fail("holds a NUL byte");
    if (auto p = under_home(arg, home)) return fs::path(normal_path_text(p->native()));
    if (arg.front() == '/') return fs::path(normal_path_text(arg));
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) return fail(Error::os(ec.value(), "getcwd").context("find the current folder"));
    return fs::path(normal_path_text((cwd / arg).native()));
}

Result<KeepList> load_keep_list() {
    KUZO_TRY(home_dir, home());
    KUZO_TRY(data, data_dir());
    KeepList list{*data / keep_list_file_name, false, {}, {}};
    auto text = read_bounded_file(list.file, keep_list_size_limit);
    if (text) {
        list.stored = true;
        list.text = *std::move(text);
    } else if (struct stat st{}; ::lstat(list.file.c_str(), &st) != 0 && errno == ENOENT) {
        // The defaults stand in only when lstat finds no entry at all. A list that exists but
        // cannot be read, or a dangling link in its place, ends in the error below instead of
        // quietly losing the user's own paths.
        list.text = defaults_text;
    } else {
        return fail(std::move(text).error().context("Read " + list.file.native()));
    }
    auto paths = parse_keep_list(list.text, *home_dir);
    if (!paths) return fail(std::move(paths).error().context("Read " + list.file.native()));
    list.paths = *std::move(paths);
    return list;
}

Result<std::string> keep_list_with(const KeepList& list, std::span<const fs::path> paths) {
    std::string text = list.text;
    // Grows with each path added, so a path given twice in one call is written once.
    std::vector<fs::path> present = list.paths;
    for (const fs::path& p : paths) {
        const bool known = std::ranges::any_of(present, [&](const fs::path& q) { return same_keep_path(p, q); });
        if (known) continue;
        // A hand-edited list may lack its last line break; without this, "/a" and "/b" would end
        // up on one line as "/a/b".
        if (!text.empty() && text.back() != '\n') text += '\n';
        text += escaped(normal_path_text(p.native())) + "\n";
        present.push_back(p);
    }
    // Stored, it could not be read back: every scan and clean would stop on it.
    if (text.size() > keep_list_size_limit) {
        return fail("the keep list would be larger than " + std::to_string(keep_list_size_limit) + " bytes");
    }
    return text;
}

Result<std::string> keep_list_without(const KeepList& list, std::span<const fs::path> paths, const fs::path& home) {
    const auto lines = split_lines(list.text);
    // Lines are marked, not erased, so indexes stay valid and a path given twice is still found
    // the second time. Duplicate lines for one path are all marked.
    std::vector<bool> dropped(lines.size(), false);
    for (const fs::path& p : paths) {
        bool found = false;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            auto line_path = parse_line(lines[i], home);
            if (!line_path || !*line_path || !same_keep_path(**line_path, p)) continue;
            found = true;
            // The walk up stops at the first line that is no comment, a blank one included.
            // Removing ms-playwright from the defaults takes its one comment line and leaves the
            // header above the blank line.
            dropped[i] = true;
            // The comment that explains it goes with it.
            for (std::size_t j = i; j > 0 && trim(lines[j - 1]).starts_with('#'); --j) dropped[j - 1] = true;
        }
        if (!found) return fail("not in the keep list: " + p.native());
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (dropped[i]) continue;
        text += lines[i];
        text += '\n';
    }
    return text;
}

Result<UniqueFd> lock_keep_list() {
    KUZO_TRY(data, data_dir());
    if (auto made = create_folders(*data); !made) {
        return fail(std::move(made).error().context("create " + data->native()));
    }
    // The lock has a file of its own because storing renames a new file over the list: a lock on
    // the list itself would stay with the replaced file, and another edit could lock the new one
    // meanwhile.
    const fs::path file = *data / keep_list_lock_name;
    // Non-blocking, so that a FIFO planted there cannot hold the open.
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
    if (!fd) return fail(Error::os(errno, "open").context("open " + file.native()));
    if (auto locked = lock_exclusively(fd.get(), keep_list_lock_wait); !locked) {
        if (locked.error().os_error() == EWOULDBLOCK) {
            return fail("another keep add or keep remove is changing the keep list: " + file.native() +
                        " stayed locked for " + std::to_string(keep_list_lock_wait.count() / 1000) + " s");
        }
        return fail(std::move(locked).error().context("lock " + file.native()));
    }
    return fd;
}

// Takes only the location from list; text is the complete new content. The fields of list keep the
// old state until it is loaded again.
Result<void> store_keep_list(const KeepList& list, std::string_view text) {
    if (auto made = create_folders(list.file.parent_path()); !made) {
        return fail(std::move(made).error().context("create " + list.file.parent_path().native()));
    }
    auto written = write_atomically(list.file, text, AtomicWriteOptions{.temporary_stem = "keep-list.tmp"});
    if (!written) return fail(std::move(written).error().context("write " + list.file.native()));
    return {};
}

}  // namespace kuzo::safety
