#include "safety/places.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "safety/kept_paths.hpp"

namespace kuzo::engine {

Result<std::optional<Place>> find_place(const std::filesystem::path& path) {
    auto real = resolve_now(path.native());
    if (!real) {
        if (const int e = real.error().os_error(); e == ENOENT || e == ENOTDIR) return std::optional<Place>();
        return fail(std::move(real).error());
    }
    Place place{*std::move(real), {}, {}};
    // The resolved text has no link left, so each prefix is one of the folders above.
    for (std::size_t end = 1; end != std::string::npos; end = place.real.find('/', end + 1)) {
        const std::string prefix = end == 1 ? std::string("/") : place.real.substr(0, end);
        struct stat st {};
        if (::stat(prefix.c_str(), &st) != 0) return fail_os(errno);
        place.lineage.insert(Identity{st.st_dev, st.st_ino});
    }
    struct stat st {};
    if (::stat(place.real.c_str(), &st) != 0) return fail_os(errno);
    place.id = Identity{st.st_dev, st.st_ino};
    place.lineage.insert(place.id);
    return std::optional<Place>(std::move(place));
}

}  // namespace kuzo::engine
