#include "safety/places.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "safety/kept_paths.hpp"

namespace kuzo::engine {

namespace {

// The place at a resolved text, with every folder above it.
Result<Place> place_at(std::string real) {
    Place place{std::move(real), {}, {}};
    // The resolved text has no link left, so each prefix is one of the folders above.
    for (std::size_t end = 1; end != std::string::npos; end = place.real.find('/', end + 1)) {
        const std::string prefix = end == 1 ? std::string("/") : place.real.substr(0, end);
        struct stat st {};
        if (::stat(prefix.c_str(), &st) != 0) return fail_os(errno, "stat");
        place.lineage.insert(Identity{st.st_dev, st.st_ino});
    }
    struct stat st {};
    if (::stat(place.real.c_str(), &st) != 0) return fail_os(errno, "stat");
    place.id = Identity{st.st_dev, st.st_ino};
    place.lineage.insert(place.id);
    return place;
}

}  // namespace

Result<std::optional<Place>> find_place(const std::filesystem::path& path) {
    auto real = resolve_now(path.native());
    if (!real) {
        if (names_nothing(real.error().os_error())) return std::optional<Place>();
        return fail(std::move(real).error());
    }
    KUZO_TRY(place, place_at(*std::move(real)));
    return std::optional<Place>(*std::move(place));
}

Result<std::optional<Place>> find_kept_place(const std::filesystem::path& path) {
    auto real = resolve_now(path.native());
    if (real) {
        KUZO_TRY(place, place_at(*std::move(real)));
        return std::optional<Place>(*std::move(place));
    }
    const int e = real.error().os_error();
    if (!names_nothing(e) && e != ELOOP) return fail(std::move(real).error());
    struct stat own {};
    if (::lstat(path.c_str(), &own) != 0) {
        if (names_nothing(errno)) return std::optional<Place>();
        return fail_os(errno, "lstat");
    }
    // Something is there that leads nowhere: the link itself, in its resolved folder.
    const std::filesystem::path name = path.filename();
    if (!S_ISLNK(own.st_mode) || name.empty() || name == "." || name == "..") return fail(std::move(real).error());
    KUZO_TRY(folder_text, resolve_now(path.parent_path().native()));
    KUZO_TRY(folder, place_at(*std::move(folder_text)));
    Place place{
        folder->real == "/" ? "/" + name.native() : folder->real + "/" + name.native(), {}, std::move(folder->lineage)};
    place.id = Identity{own.st_dev, own.st_ino};
    place.lineage.insert(place.id);
    return std::optional<Place>(std::move(place));
}

}  // namespace kuzo::engine
