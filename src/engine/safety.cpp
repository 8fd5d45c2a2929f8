#include "engine/safety.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/home.hpp"
#include "engine/no_link_open.hpp"

namespace kuzo::engine {
namespace fs = std::filesystem;

namespace {

constexpr std::array<const char*, 11> protected_relative = {
    "Desktop",  "Documents",
    "Downloads", "Movies",
    "Music",    "Pictures",
    "Library/Mobile Documents", "Library/CloudStorage",
    "Library/Keychains",        "Library/Mail",
    "Library/Messages",
};

struct Components {
    bool absolute = false;
    std::vector<std::string_view> parts;
};

// Splits on '/', dropping empty and "." components; the views point into `text`.
Components split(std::string_view text) {
    Components c;
    c.absolute = !text.empty() && text.front() == '/';
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t end = std::min(text.find('/', i), text.size());
        const std::string_view part = text.substr(i, end - i);
        if (!part.empty() && part != ".") c.parts.push_back(part);
        i = end + 1;
    }
    return c;
}

bool is_root_text(const fs::path& p) {
    const Components c = split(p.native());
    return c.absolute && c.parts.empty();
}

std::optional<fs::path> resolve(const fs::path& p, int& errnum) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(p.c_str(), nullptr), &std::free);
    if (!resolved) {
        errnum = errno;
        return std::nullopt;
    }
    return fs::path(resolved.get());
}

bool is_protected(const fs::path& resolved, const fs::path& home) {
    for (const char* rel : protected_relative) {
        if (is_within(resolved, home / rel)) return true;
    }
    return false;
}

// A protected folder that is itself a link (or lies under a linked Library) guards the place
// it leads to as well.
bool is_protected_where_resolved(const fs::path& resolved, const fs::path& home) {
    for (const char* rel : protected_relative) {
        int ignored = 0;
        if (const auto real = resolve(home / rel, ignored); real && is_within(resolved, *real)) return true;
    }
    return false;
}

}  // namespace

bool same_path(const fs::path& a, const fs::path& b) {
    const Components ca = split(a.native());
    const Components cb = split(b.native());
    return ca.absolute == cb.absolute && ca.parts == cb.parts;
}

bool is_within(const fs::path& path, const fs::path& base) {
    const Components cp = split(path.native());
    const Components cb = split(base.native());
    if (cp.absolute != cb.absolute || cp.parts.size() < cb.parts.size()) return false;
    for (std::size_t i = 0; i < cb.parts.size(); ++i) {
        if (cp.parts[i] != cb.parts[i]) return false;
    }
    return true;
}

Result<Approved> approve(const fs::path& path, const fs::path& root, bool* folder) {
    if (folder != nullptr) *folder = false;
    const auto home = find_home();
    if (!home) return fail("Cannot determine HOME");

    // Lexical checks first: they must hold even for items that no longer exist.
    if (is_root_text(path) || same_path(path, *home) || same_path(path, root)) return fail("protected root");

    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return fail_os(errno);
    if (folder != nullptr) *folder = S_ISDIR(st.st_mode);
    if (S_ISLNK(st.st_mode)) return fail("symlink refused");

    int errnum = 0;
    const auto real_path = resolve(path, errnum);
    if (!real_path) return fail_os(errnum);
    const auto real_root = resolve(root, errnum);
    if (!real_root) return fail_os(errnum);

    if (!is_within(*real_path, *real_root) || same_path(*real_path, *real_root)) {
        return fail("outside allowlisted root");
    }

    // A resolved path never lies beneath a home reached through a link, so test both forms of home.
    if (is_protected(*real_path, *home)) return fail("protected user data");
    int ignored = 0;
    if (const auto real_home = resolve(*home, ignored); real_home && is_protected(*real_path, *real_home)) {
        return fail("protected user data");
    }
    if (is_protected_where_resolved(*real_path, *home)) return fail("protected user data");

    // The checks above judged a place by its resolved name. Hold the folder found at exactly that
    // name, with no link on the way, and make sure the item in it is still the one looked at.
    auto parent = open_dir_no_links(real_path->parent_path());
    if (!parent) return fail(std::move(parent).error());
    Approved approved{*std::move(parent), real_path->filename().native(), Identity{st.st_dev, st.st_ino}};
    struct stat now{};
    if (::fstatat(approved.parent.get(), approved.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return fail_os(errno);
    if (S_ISLNK(now.st_mode)) return fail("symlink refused");
    if (Identity{now.st_dev, now.st_ino} != approved.item) return fail_os(ENOENT);
    return approved;
}

Result<void> validate(const fs::path& path, const fs::path& root) {
    auto approved = approve(path, root);
    if (!approved) return fail(std::move(approved).error());
    return {};
}

}  // namespace kuzo::engine
