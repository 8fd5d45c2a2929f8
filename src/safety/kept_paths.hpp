#pragma once

#include <sys/stat.h>

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "common/error.hpp"

namespace kuzo::engine {

// realpath results kept between safety checks. realpath reads every component as a link, and every
// item of a run shares its home, protected folders and root, and most share their parent folder.
// Safe for use from several threads.
class KeptPaths {
public:
    // The kept form of `p` while a status read of `p` (lstat, and stat when `p` led through a link)
    // still finds the object it found when `p` was resolved; otherwise `p` is resolved again.
    std::optional<std::string> checked(const std::string& p, int& errnum);

    // The kept form of `p` with no check at all: only for a caller that proves it, as `approve` does
    // by finding the item it looked at through the result.
    std::optional<std::string> unchecked(const std::string& p, int& errnum);

    void forget(const std::string& p);

private:
    struct Seen {
        dev_t dev{};
        ino_t ino{};
        mode_t type{};
        bool operator==(const Seen&) const = default;
    };
    struct Kept {
        std::string real;
        Seen own;                      // lstat of the path as given
        std::optional<Seen> followed;  // stat of it, kept when resolving went through a link
    };

    static std::optional<Kept> resolve(const std::string& p, int& errnum);
    std::optional<Kept> find(const std::string& key);
    void keep(const std::string& key, Kept kept);

    std::mutex mutex_;
    std::unordered_map<std::string, Kept> kept_;
};

// realpath(p) through nothing kept.
Result<std::string> resolve_now(const std::string& p);

}  // namespace kuzo::engine
