#include "safety/safety.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/home.hpp"
#include "common/path_text.hpp"
#include "common/data_folder.hpp"
#include "safety/real_path_cache.hpp"
#include "safety/no_link_open.hpp"
#include "safety/places.hpp"

namespace kuzo::safety {
namespace fs = std::filesystem;

namespace {

constexpr std::array<const char*, 11> protected_relative = {
    "Desktop",
    "Documents",
    "Downloads",
    "Movies",
    "Music",
    "Pictures",
    "Library/Mobile Documents",
    "Library/CloudStorage",
    "Library/Keychains",
    "Library/Mail",
    "Library/Messages",
};

bool is_root_text(const fs::path& p) { return normal_path_text(p.native()) == "/"; }

// The protected folders under one form of the home folder, joined once.
class ProtectedFolders {
public:
    explicit ProtectedFolders(const std::string& home) : home_(home) {
        for (std::size_t i = 0; i < protected_relative.size(); ++i) {
            texts_[i] = (fs::path(home_) / protected_relative[i]).native();
        }
    }
    ProtectedFolders(const ProtectedFolders&) = delete;
    ProtectedFolders& operator=(const ProtectedFolders&) = delete;

    const std::string& home() const { return home_; }
    const std::array<std::string, protected_relative.size()>& texts() const { return texts_; }
    bool guard(std::string_view resolved) const {
        return std::ranges::any_of(texts_, [&](const std::string& p) { return path_text_within(resolved, p); });
    }

private:
    std::string home_;
    std::array<std::string, protected_relative.size()> texts_;
};

// Made once for each home text: every item of a run shares them.
std::shared_ptr<const ProtectedFolders> protected_folders(const std::string& home) {
    static std::mutex mutex;
    static std::vector<std::shared_ptr<const ProtectedFolders>> made;
    std::lock_guard lock(mutex);
    for (const auto& f : made) {
        if (f->home() == home) return f;
    }
    if (made.size() >= 8) made.erase(made.begin());
    return made.emplace_back(std::make_shared<const ProtectedFolders>(home));
}

RealPathCache& real_path_cache() {
    static RealPathCache cache;
    return cache;
}

// A plain name: the path's resolved form is its folder's resolved form and this name.
bool is_plain_name(const fs::path& name) {
    const auto& text = name.native();
    return !text.empty() && text != "." && text != "..";
}

enum class Resolution { cached, fresh };

Result<void> check_fence(const Fence& fence, const std::string& resolved, const Identity& item) {
    if (fence.keep) {
        KUZO_TRY(kept, fence.keep->check(resolved, item));
    }
    for (const std::string& location : fence.locations) {
        if (resolved_within(location, resolved))
            return fail("holds another catalogue location", ErrorKind::protected_path);
    }
    return {};
}

// The engine's data folder under `home`, and where it leads when it exists: an item in it or
// holding it would take the history and the keep list along, and the next run would delete what
// the user kept.
bool touches_data_folder(RealPathCache& cache, std::string_view resolved, const std::string& home) {
    const std::string plain = (fs::path(home) / data_folder_relative).native();
    if (path_text_within(resolved, plain) || path_text_within(plain, resolved)) return true;
    int ignored = 0;
    const auto real = cache.checked(plain, ignored);
    if (!real || *real == plain) return false;
    return path_text_within(resolved, *real) || path_text_within(*real, resolved);
}

Result<Approved> approve_resolved(const fs::path& path, const fs::path& root, const fs::path& home,
                                  const struct stat& st, Resolution how, const Fence* fence) {
    RealPathCache& cache = real_path_cache();
    int errnum = 0;
    std::optional<std::string> real_path;
    std::optional<std::string> real_root;
    if (how == Resolution::cached) {
        const auto real_parent = cache.unchecked(path.parent_path().native(), errnum);
        if (!real_parent) return fail_os(errnum, "realpath");
        real_path =
            *real_parent == "/" ? "/" + path.filename().native() : *real_parent + "/" + path.filename().native();
        real_root = cache.unchecked(root.native(), errnum);
    } else {
        cache.forget(path.parent_path().native());
        cache.forget(root.native());
        auto fresh = resolve_now(path.native());
        if (!fresh) return fail(std::move(fresh).error());
        real_path = *std::move(fresh);
        real_root = cache.checked(root.native(), errnum);
    }
    if (!real_root) return fail_os(errnum, "realpath");

    const std::string_view resolved = *real_path;
    const std::string_view resolved_root = *real_root;
    if (!path_text_within(resolved, resolved_root) || same_path_text(resolved, resolved_root))
        return fail("outside allowlisted root", ErrorKind::outside_root);

    // A resolved path never lies beneath a home reached through a link, so test both forms of home.
    const auto plain = protected_folders(home.native());
    if (plain->guard(resolved)) return fail("protected user data", ErrorKind::protected_path);
    int ignored = 0;
    const auto real_home = cache.checked(home.native(), ignored);
    if (!real_home) return fail_os(ignored, "realpath");
    if (*real_home != home.native() && protected_folders(*real_home)->guard(resolved)) {
        return fail("protected user data", ErrorKind::protected_path);
    }
    // A protected folder that is itself a link (or lies under a linked Library) guards the place
    // it leads to as well. One that is no link resolves to itself, which the plain test covered.
    // And an item that holds the place a protected folder leads to would take it along: the
    // removal walk does not follow links, but that folder's data lies inside the item.
    for (const std::string& folder : plain->texts()) {
        const auto real = cache.checked(folder, ignored);
        if (!real) continue;
        if ((*real != folder && path_text_within(resolved, *real)) || path_text_within(*real, resolved))
            return fail("protected user data", ErrorKind::protected_path);
    }
    if (touches_data_folder(cache, resolved, home.native()) ||
        (*real_home != home.native() && touches_data_folder(cache, resolved, *real_home)))
        return fail("the engine's own data folder", ErrorKind::protected_path);
    // Every catalogue location lies in the home folder; one that leads out of it leads anywhere.
    if (!path_text_within(resolved_root, *real_home) || same_path_text(resolved_root, *real_home)) {
        return fail("outside the home folder", ErrorKind::outside_root);
    }
    if (fence != nullptr) {
        const Identity item{st.st_dev, st.st_ino};
        if (auto fenced = check_fence(*fence, *real_path, item); !fenced) return fail(std::move(fenced).error());
    }

    // The checks above judged a place by its resolved name. Hold the folder found at exactly that
    // name, with no link on the way, and make sure the item in it is still the one looked at.
    const std::size_t slash = real_path->rfind('/');
    KUZO_TRY(parent, open_dir_no_links(slash == 0 ? fs::path("/") : fs::path(real_path->substr(0, slash))));
    Approved approved{*std::move(parent), real_path->substr(slash + 1), identity_of(st), {}, {}};
    struct stat now {};
    if (::fstatat(approved.parent.get(), approved.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        return fail_os(errno, "fstatat");
    if (S_ISLNK(now.st_mode)) return fail("symlink refused", ErrorKind::symlink_refused);
    if (identity_of(now) != approved.item) return fail(tree::replaced_text, ErrorKind::moved);
    approved.type = now.st_mode & S_IFMT;
    approved.real = *std::move(real_path);
    return approved;
}

}  // namespace

bool same_path(const fs::path& a, const fs::path& b) { return same_path_text(a.native(), b.native()); }

bool is_within(const fs::path& path, const fs::path& base) { return path_text_within(path.native(), base.native()); }

Result<Approved> approve(const fs::path& path, const fs::path& root, bool* folder, const Fence* fence,
                         std::optional<Identity> expected) {
    if (folder != nullptr) *folder = false;
    KUZO_TRY(home, kuzo::home());

    // Lexical checks first: they must hold even for items that no longer exist.
    if (is_root_text(path) || same_path(path, *home) || same_path(path, root))
        return fail("protected root", ErrorKind::protected_path);

    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return fail_os(errno, "lstat");
    if (folder != nullptr) *folder = S_ISDIR(st.st_mode);
    if (S_ISLNK(st.st_mode)) return fail("symlink refused", ErrorKind::symlink_refused);
    // Sizes, ages and the keep list's verdict were all about the object listed; another one now at
    // its name is left for the next run to judge.
    if (expected && identity_of(st) != *expected) return fail(tree::replaced_text, ErrorKind::moved);

    // Cached resolutions first. They approve only an item found, with no link on the way, at the
    // place they give; anything else is resolved afresh and judged again, so that what they
    // refuse or fail on is exactly what a fresh check would say.
    if (is_plain_name(path.filename())) {
        if (auto approved = approve_resolved(path, root, *home, st, Resolution::cached, fence)) return approved;
    }
    return approve_resolved(path, root, *home, st, Resolution::fresh, fence);
}

Result<void> validate(const fs::path& path, const fs::path& root, const Fence* fence) {
    KUZO_TRY(approved, approve(path, root, nullptr, fence));
    return {};
}

}  // namespace kuzo::safety
