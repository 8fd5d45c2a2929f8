#pragma once

// Which file-system object a status read saw: its device and inode numbers.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <unordered_set>

namespace kuzo {

struct Identity {
    dev_t dev{};
    ino_t ino{};

    bool operator==(const Identity&) const = default;
};

inline Identity identity_of(const struct stat& st) { return Identity{st.st_dev, st.st_ino}; }

struct IdentityHash {
    std::size_t operator()(const Identity& id) const noexcept {
        return std::hash<unsigned long long>{}(static_cast<unsigned long long>(id.ino) * 31u +
                                               static_cast<unsigned long long>(id.dev));
    }
};
using IdentitySet = std::unordered_set<Identity, IdentityHash>;

}  // namespace kuzo
