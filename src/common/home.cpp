/*
 * Looks up the home folder in the environment and then in the user database, taking a path only
 * when it begins with a slash; the second function turns an empty result into an error.
 */
#include "common/home.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace kuzo {

std::optional<std::filesystem::path> find_home() {
    // A relative HOME would make every path depend on the working folder: it counts as unset.
    if (const char* env = std::getenv("HOME"); env != nullptr && *env == '/') {
        return std::filesystem::path(env);
    }
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 4096);
    for (;;) {
        passwd record{};
        passwd* found = nullptr;
        const int rc = getpwuid_r(getuid(), &record, buffer.data(), buffer.size(), &found);
        // ERANGE means the record did not fit: the buffer doubles, 4096 to 8192 and so on, until
        // it holds at least 1 MiB; from then on ERANGE counts as a failure.
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || found == nullptr || found->pw_dir == nullptr || *found->pw_dir != '/') {
            return std::nullopt;
        }
        return std::filesystem::path(found->pw_dir);
    }
}

Result<std::filesystem::path> home() {
    if (auto found = find_home()) return *std::move(found);
    return fail("Cannot determine HOME");
}

}  // namespace kuzo
