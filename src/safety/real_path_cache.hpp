#pragma once

#include <sys/stat.h>

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "common/error.hpp"
#include "common/identity.hpp"

namespace kuzo::safety {

// realpath results cached between safety checks. realpath reads every component as a link, and every
// item of a run shares its home, protected folders and root, and most share their parent folder.
// Safe for use from several threads.
class RealPathCache {
public:
    // The cached realpath of `p` while a status read of `p` (lstat, and stat when `p` led through a link)
    // still finds the object it found when `p` was resolved; otherwise `p` is resolved again.
    std::optional<std::string> checked(const std::string& p, int& errnum);

    // The cached realpath of `p` with no check at all: only for a caller that proves it, as `approve` does
    // by finding the item it looked at through the result.
    std::optional<std::string> unchecked(const std::string& p, int& errnum);

    void forget(const std::string& p);

private:
    struct Seen {
        Identity id;
        mode_t type{};
        bool operator==(const Seen&) const = default;
    };
    static Seen seen_in(const struct stat& st) { return Seen{identity_of(st), st.st_mode & S_IFMT}; }
    struct Entry {
        std::string real;
        Seen own;                      // lstat of the path as given
        std::optional<Seen> followed;  // stat of it, stored when resolving went through a link
    };

    static std::optional<Entry> resolve(const std::string& p, int& errnum);
    std::optional<Entry> find(const std::string& key);
    void store(const std::string& key, Entry entry);

    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
};

// realpath(p), bypassing any cache.
Result<std::string> resolve_now(const std::string& p);

}  // namespace kuzo::safety
