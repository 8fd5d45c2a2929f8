/*
 * Turns a path into the resolved text, identity and ancestor identities of what it leads to. Both
 * lookups resolve first and hand the text to place_at, which reads the status of each folder from
 * "/" down. They part when resolving fails: find_place answers nothing for a missing name, while
 * find_kept_place then looks at the name itself and can return a link that leads nowhere.
 */
#include "safety/places.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "safety/real_path_cache.hpp"

namespace kuzo::safety {

namespace {

// The place at a resolved text, with every folder above it.
Result<ResolvedPlace> place_at(std::string real) {
    ResolvedPlace place{std::move(real), {}, {}};
    // The resolved text has no link left, so each prefix is one of the folders above.
    for (std::size_t end = 1; end != std::string::npos; end = place.real.find('/', end + 1)) {
        // For "/a/b", end is 1 and then 2, giving "/" and "/a"; the full text is read after the
        // loop.
        const std::string prefix = end == 1 ? std::string("/") : place.real.substr(0, end);
        struct stat st {};
        if (::stat(prefix.c_str(), &st) != 0) return fail_os(errno, "stat");
        place.lineage.insert(identity_of(st));
    }
    struct stat st {};
    if (::stat(place.real.c_str(), &st) != 0) return fail_os(errno, "stat");
    place.id = identity_of(st);
    place.lineage.insert(place.id);
    return place;
}

}  // namespace

Result<std::optional<ResolvedPlace>> find_place(const std::filesystem::path& path) {
    auto real = resolve_now(path.native());
    if (!real) {
        if (names_nothing(real.error().os_error())) return std::optional<ResolvedPlace>();
        return fail(std::move(real).error());
    }
    KUZO_TRY(place, place_at(*std::move(real)));
    return std::optional<ResolvedPlace>(*std::move(place));
}

Result<std::optional<ResolvedPlace>> find_kept_place(const std::filesystem::path& path) {
    auto real = resolve_now(path.native());
    if (real) {
        KUZO_TRY(place, place_at(*std::move(real)));
        return std::optional<ResolvedPlace>(*std::move(place));
    }
    const int e = real.error().os_error();
    // A dangling link gives ENOENT and a loop ELOOP, yet the link itself may exist, so lstat
    // decides for these.
    if (!names_nothing(e) && e != ELOOP) return fail(std::move(real).error());
    struct stat own {};
    if (::lstat(path.c_str(), &own) != 0) {
        if (names_nothing(errno)) return std::optional<ResolvedPlace>();
        return fail_os(errno, "lstat");
    }
    // Something is there that leads nowhere: the link itself, in its resolved folder.
    const std::filesystem::path name = path.filename();
    // The text below is built as folder plus name, which needs a plain last component; otherwise
    // the first resolving error stands.
    if (!S_ISLNK(own.st_mode) || name.empty() || name == "." || name == "..") return fail(std::move(real).error());
    KUZO_TRY(folder_text, resolve_now(path.parent_path().native()));
    KUZO_TRY(folder, place_at(*std::move(folder_text)));
    // The folder's lineage already holds the folder and all above it, so only the link's own
    // identity is added.
    ResolvedPlace place{
        folder->real == "/" ? "/" + name.native() : folder->real + "/" + name.native(), {}, std::move(folder->lineage)};
    place.id = identity_of(own);
    place.lineage.insert(place.id);
    return std::optional<ResolvedPlace>(std::move(place));
}

}  // namespace kuzo::safety
