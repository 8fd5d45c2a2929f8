#pragma once

// The user's keep rules as they are at the moment of each deletion, not as they were when the
// plan was made: the list file is read again once it has changed, and every kept path is looked
// at again, so a path kept, created or retargeted meanwhile is kept.

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "safety/places.hpp"

namespace kuzo::safety {

class KeepRules {
public:
    // The list in the data folder (or its defaults) and `extra` (the command line's, fixed).
    // A kept path that cannot be resolved for any reason but its absence is an error.
    static Result<std::shared_ptr<KeepRules>> load(std::vector<std::filesystem::path> extra);
    // Only `paths`, with no list file.
    static Result<std::shared_ptr<KeepRules>> of(std::vector<std::filesystem::path> paths);

    // The kept places as last looked at, for the plan.
    std::vector<ResolvedPlace> places() const;

    // Refuses with "kept by the user" an item (resolved text `real`, identity `id`) that is, lies
    // in or holds a kept place as things are now. Costs a status read of the list file and one or
    // two of each kept path (lstat, and stat when it is a link); a path whose reads changed is
    // resolved again. What cannot be read now refuses the item: it may be what the user kept.
    Result<void> check(std::string_view real, const Identity& id);

private:
    // What status reads of a kept path see; equal reads mean it leads where it led.
    struct Look {
        bool exists = false;
        Identity own;
        bool link = false;
        bool leads = false;  // a link whose target exists
        Identity target;
        bool operator==(const Look&) const = default;
    };
    struct Watched {
        std::filesystem::path path;
        std::optional<Look> look;  // none until resolved
        std::optional<ResolvedPlace> place;
    };
    // The list file's identity, size and times; `exists` false when there is none.
    struct Stamp {
        bool exists = false;
        Identity id;
        off_t size = 0;
        std::int64_t mtime_ns = 0;
        std::int64_t ctime_ns = 0;
        bool operator==(const Stamp&) const = default;
    };

    KeepRules() = default;
    static Result<Look> look_at(const std::filesystem::path& path);
    static Result<Stamp> stamp_of(const std::filesystem::path& file);
    static Result<void> refresh(Watched& w);
    Result<void> reload_list();
    void watch(std::vector<std::filesystem::path> listed);

    mutable std::mutex mutex_;  // guards everything below; approval runs on several threads
    std::optional<std::filesystem::path> file_;
    Stamp stamp_;
    std::vector<std::filesystem::path> extra_;
    std::vector<Watched> watched_;  // the list's paths, then `extra_`
};

}  // namespace kuzo::safety
