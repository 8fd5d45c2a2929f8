/*
 * Moves items into a folder per run with a receipt beside each, and later lists them, puts them
 * back or deletes them. HoldFolder::for_run opens the folder and hold fills it. Afterwards
 * held_runs rebuilds the runs from the names and receipts on disk, and its results go to
 * restore_held or purge_held, then tidy_held_run clears what is left. The two halves share nothing
 * but the disk, so the order of steps matters: a receipt is written before its item moves in and
 * removed only after the item has left.
 */
#include "clean/held.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <memory>

#include <nlohmann/json.hpp>

#include "common/atomic_write.hpp"
#include "common/base64.hpp"
#include "common/bounded_read.hpp"
#include "common/home.hpp"
#include "common/path_text.hpp"
#include "common/saturating.hpp"
#include "common/strict_json.hpp"
#include "common/data_folder.hpp"
#include "safety/real_path_cache.hpp"
#include "safety/no_link_open.hpp"
#include "tree/removal.hpp"

namespace kuzo::clean {
namespace fs = std::filesystem;

namespace {

constexpr const char* receipt_suffix = ".receipt";
constexpr std::size_t receipt_size_limit = 64 * 1024;
// Given both by hold's device check before the move and for an EXDEV from the move itself.
constexpr const char* other_volume_text = "on another volume, cannot be held";

// The call rename_noreplace makes, as a failure names it.
#if defined(__linux__)
constexpr const char* rename_call = "renameat2";
#elif defined(__APPLE__)
constexpr const char* rename_call = "renameatx_np";
#else
constexpr const char* rename_call = "renameat";
#endif

// Moves `from` of `from_dir` to `to` of `to_dir` only when nothing is at `to`.
int rename_noreplace(int from_dir, const char* from, int to_dir, const char* to) {
#if defined(__linux__)
    if (::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return 0;
    // These errors are taken to mean that the kernel or file system lacks the flag. Any other,
    // such as EEXIST or EXDEV, is the answer itself and reaches the caller in errno.
    if (errno != EINVAL && errno != ENOSYS) return -1;
#elif defined(__APPLE__)
    if (::renameatx_np(from_dir, from, to_dir, to, RENAME_EXCL) == 0) return 0;
    if (errno != ENOTSUP && errno != EINVAL) return -1;
#endif
    // A file system without the kernel's own check: refuse what is there now.
    struct stat st {};
    // Looks at the name itself, so even a dangling link at `to` counts as something there. EEXIST
    // is what the kernel's own check would give, so callers need no second case.
    if (::fstatat(to_dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::renameat(from_dir, from, to_dir, to);
}

Result<fs::path> held_root() {
    KUZO_TRY(data, data_dir());
    return *data / held_folder_name;
}

// The folder at `path`, reached with no link on the way (after resolving what leads to the data
// folder itself).
Result<UniqueFd> open_held_folder(const fs::path& path) {
    KUZO_TRY(real, safety::resolve_now(path.native()));
    return safety::open_dir_no_links(*real);
}

// Accepts only the spelling std::to_string gives: "0" and "12" pass, while "", "007", "-1" and
// "3.receipt" do not. held_runs relies on this when it turns a number back into a file name.
std::optional<std::uint64_t> number_in(std::string_view text) {
    std::uint64_t n = 0;
    if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

Result<Receipt> read_receipt(const fs::path& file) {
    KUZO_TRY(text, read_bounded_file(file, receipt_size_limit));
    auto receipt = parse_receipt(*text);
    if (!receipt) return fail(std::move(receipt).error().context("Read " + file.native()));
    return receipt;
}

// Reaches folder `parent` (absolute, resolved at hold time) below the resolved home folder one
// name at a time, never through a link; a folder that is gone is made again with its old mode.
Result<UniqueFd> reach_original_folder(const fs::path& parent, const std::vector<mode_t>& modes) {
    KUZO_TRY(home_dir, home());
    // `parent` was resolved when the item was held, so the home folder must be resolved too before
    // their texts are compared. If /home/u is a link to /data/u, a parent of /data/u/docs lies
    // within /data/u but not within /home/u.
    KUZO_TRY(real_home, safety::resolve_now(home_dir->native()));
    if (!path_text_within(parent.native(), *real_home)) return fail("its folder is outside the home folder now");
    KUZO_TRY(fd, safety::open_dir_no_links(*real_home));
    UniqueFd at = *std::move(fd);
    const fs::path below = parent.lexically_relative(*real_home);
    std::size_t depth = 0;
    for (const auto& part : below) {
        const std::string& name = part.native();
        if (name.empty() || name == ".") continue;
        // modes[0] belongs to the home folder's child, as folder_modes_below_home lists them. For
        // docs/old with modes 0755 and 0750, docs takes the first and old the second; a folder
        // past the end of the list gets 0700.
        const mode_t mode = depth < modes.size() ? modes[depth] : 0700;
        ++depth;
        UniqueFd next(::openat(at.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next && errno == ENOENT) {
            // Made private first and given its old mode through the open descriptor, because the
            // umask cuts the mode passed to mkdirat. EEXIST is no failure: the folder appeared in
            // between, and the openat that follows still refuses a link.
            if (::mkdirat(at.get(), name.c_str(), 0700) != 0 && errno != EEXIST) return fail_os(errno, "mkdirat");
            next = UniqueFd(::openat(at.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (next) (void)::fchmod(next.get(), mode & 07777);
        }
        if (!next) {
            // A link or a plain file at this name makes the open fail with one of these; which one
            // a link gives depends on the system.
            if (errno == ELOOP || errno == ENOTDIR)
                return fail("its folder leads elsewhere now", ErrorKind::symlink_refused);
            return fail_os(errno, "openat");
        }
        at = std::move(next);
    }
    return at;
}

}  // namespace

Result<std::vector<std::string>> names_in(int fd) {
    // closedir closes the descriptor it was given, so the stream gets a copy and the caller's `fd`
    // stays open. The copy shares its read position with `fd`; the callers here pass a folder they
    // have just opened.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return fail_os(errno, "fcntl");
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(copy), &::closedir);
    if (!dir) {
        const int err = errno;
        ::close(copy);
        return fail_os(err, "fdopendir");
    }
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart,
        // so it must be zero before each call.
        errno = 0;
        const dirent* e = ::readdir(dir.get());
        if (e == nullptr) {
            if (errno != 0) return fail_os(errno, "readdir");
            return names;
        }
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
}

std::vector<mode_t> folder_modes_below_home(const fs::path& folder) {
    std::vector<mode_t> modes;
    const auto home_dir = find_home();
    if (!home_dir) return modes;
    const auto real_home = safety::resolve_now(home_dir->native());
    if (!real_home || !path_text_within(folder.native(), *real_home)) return modes;
    fs::path at = *real_home;
    for (const auto& part : folder.lexically_relative(*real_home)) {
        if (part.empty() || part == ".") continue;
        at /= part;
        struct stat st {};
        // Ends the list at the first folder that cannot be looked at. Leaving one out and going on
        // would shift the later modes onto the wrong folders, while a short list makes
        // reach_original_folder use 0700 for the rest.
        if (::lstat(at.c_str(), &st) != 0) break;
        modes.push_back(st.st_mode & 07777);
    }
    return modes;
}

std::string receipt_text(const Receipt& r) {
    nlohmann::json j;
    j["version"] = 1;
    j["run_id"] = r.run_id;
    // A path may hold bytes that are not UTF-8, on which dump() throws, so it is stored as base64.
    j["original_base64"] = base64(r.original.native());
    j["category"] = r.category;
    j["bytes"] = r.bytes;
    j["until"] = r.until;
    j["folder"] = r.folder;
    j["mtime_sec"] = static_cast<std::int64_t>(r.mtime.tv_sec);
    j["mtime_nsec"] = static_cast<std::int64_t>(r.mtime.tv_nsec);
    nlohmann::json modes = nlohmann::json::array();
    // Drops the file type bits: 040755 becomes 0755, which stands in the JSON as the decimal 493.
    for (const mode_t m : r.parent_modes) modes.push_back(static_cast<unsigned>(m & 07777));
    j["parent_modes"] = modes;
    return j.dump() + "\n";
}

Result<Receipt> parse_receipt(std::string_view text) {
    return strict_json::read(text, strict_json::Options{}, [](const nlohmann::json& j) {
        const auto misfit = [](const char* what) { return strict_json::Misfit{std::string("receipt: ") + what}; };
        // A missing version counts as 0 and is refused like a wrong one. The is_object test must
        // come first, because value() throws on anything but an object.
        if (!j.is_object() || j.value("version", 0) != 1) throw misfit("not a receipt of this version");
        Receipt r;
        r.run_id = j.at("run_id").get<std::int64_t>();
        const auto original = from_base64(j.at("original_base64").get<std::string>());
        // restore_held splits this path into parent and name and looks for the parent below the
        // home folder, so a relative path would be of no use.
        if (!original || original->empty() || original->front() != '/') throw misfit("no absolute original path");
        r.original = *original;
        r.category = j.at("category").get<std::string>();
        r.bytes = j.at("bytes").get<std::uint64_t>();
        r.until = j.at("until").get<std::int64_t>();
        r.folder = j.at("folder").get<bool>();
        r.mtime.tv_sec = static_cast<time_t>(j.at("mtime_sec").get<std::int64_t>());
        r.mtime.tv_nsec = static_cast<long>(j.at("mtime_nsec").get<std::int64_t>());
        for (const auto& m : j.at("parent_modes"))
            r.parent_modes.push_back(static_cast<mode_t>(m.get<unsigned>() & 07777));
        return r;
    });
}

Result<HoldFolder> HoldFolder::for_run(std::int64_t run_id) {
    KUZO_TRY(root, held_root());
    const fs::path path = *root / std::to_string(run_id);
    if (auto made = create_folders(path); !made)
        return fail(std::move(made).error().context("create " + path.native()));
    KUZO_TRY(fd, in_step(open_held_folder(path), "open " + path.native()));
    // The descriptor is kept with the path: hold moves items through it, so they land in the
    // folder opened here even if its path changes meanwhile.
    return HoldFolder(path, *std::move(fd));
}

Result<fs::path> HoldFolder::hold(const safety::Approved& approved, const Receipt& receipt) {
    struct stat here {};
    if (::fstat(fd_.get(), &here) != 0) return fail_os(errno, "fstat");
    // A rename cannot cross file systems, so this is settled before a receipt is written.
    if (here.st_dev != approved.item.dev) return fail(other_volume_text);
    // Gives each call a slot of its own, also between threads. A failed hold leaves a gap in the
    // numbers, which does no harm because held_runs reads the names that are there.
    const std::string name = std::to_string(next_->fetch_add(1));
    const std::string receipt_name = name + receipt_suffix;
    KUZO_TRY(written,
             write_atomically(fd_.get(), receipt_name, receipt_text(receipt),
                              AtomicWriteOptions{.temporary_stem = "receipt.tmp", .mode = 0600, .durable = false}));
    if (rename_noreplace(approved.parent.get(), approved.name.c_str(), fd_.get(), name.c_str()) != 0) {
        // Saved first, because unlinkat can change errno. The item never moved, so its receipt is
        // taken away again.
        const int err = errno;
        ::unlinkat(fd_.get(), receipt_name.c_str(), 0);
        // Equal device numbers do not rule this out: on Linux a rename between two mounts of one
        // file system also fails with EXDEV.
        if (err == EXDEV) return fail(other_volume_text);
        return fail_os(err, rename_call);
    }
    // What moved must be what was approved; anything else goes back where it was.
    struct stat moved {};
    // The name could have come to mean another item between approval and rename, so device and
    // identity are compared after the move. The way back is also a rename that replaces nothing,
    // and the receipt goes only once it has succeeded; otherwise the item stays held with its
    // receipt and can still be listed.
    if (::fstatat(fd_.get(), name.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 && identity_of(moved) != approved.item &&
        rename_noreplace(fd_.get(), name.c_str(), approved.parent.get(), approved.name.c_str()) == 0) {
        ::unlinkat(fd_.get(), receipt_name.c_str(), 0);
        return fail(tree::replaced_text, ErrorKind::moved);
    }
    return path_ / name;
}

Result<std::vector<HeldRun>> held_runs() {
    KUZO_TRY(root, held_root());
    std::vector<HeldRun> runs;
    struct stat st {};
    // No folder yet means that nothing was ever held here, which is an empty list and not an
    // error.
    if (::lstat(root->c_str(), &st) != 0 && errno == ENOENT) return runs;
    KUZO_TRY(root_fd, in_step(open_held_folder(*root), "open " + root->native()));
    KUZO_TRY(run_names, names_in(root_fd->get()));
    for (const std::string& run_name : *run_names) {
        const auto id = number_in(run_name);
        if (!id) continue;
        HeldRun run;
        run.run_id = static_cast<std::int64_t>(*id);
        run.folder = *root / run_name;
        auto fd = open_held_folder(run.folder);
        if (!fd) continue;  // not a folder of ours
        KUZO_TRY(names, names_in(fd->get()));
        std::vector<std::uint64_t> slots;
        for (const std::string& name : *names) {
            // Receipts drop out here, since "3.receipt" is no number; what remains are the items.
            if (const auto n = number_in(name)) slots.push_back(*n);
        }
        // Sorted as numbers, so that slot 10 comes after 9; as text it would come before 2.
        std::sort(slots.begin(), slots.end());
        for (const std::uint64_t n : slots) {
            const std::string name = std::to_string(n);
            const fs::path file = run.folder / (name + receipt_suffix);
            // An item without a receipt is passed over, as nothing says where it belongs.
            if (::fstatat(fd->get(), (name + receipt_suffix).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            KUZO_TRY(receipt, read_receipt(file));
            run.bytes = sat_add(run.bytes, receipt->bytes);
            run.until = std::max(run.until, receipt->until);
            // Moves the receipt away, so its bytes and time must be read before this line.
            run.items.push_back(HeldItem{*std::move(receipt), name, run.folder / name});
        }
        if (!run.items.empty()) runs.push_back(std::move(run));
    }
    std::sort(runs.begin(), runs.end(), [](const HeldRun& a, const HeldRun& b) { return a.run_id < b.run_id; });
    return runs;
}

Result<void> restore_held(const HeldRun& run, const HeldItem& item) {
    const fs::path& original = item.receipt.original;
    KUZO_TRY(from, open_held_folder(run.folder));
    // Reached before anything moves, so an item whose folder cannot be opened or made again stays
    // held.
    KUZO_TRY(to, reach_original_folder(original.parent_path(), item.receipt.parent_modes));
    const std::string name = original.filename().native();
    // A failure leaves item and receipt in place for another try. After a success the receipt goes
    // last: a process killed in between leaves a lone receipt, which held_runs does not list and
    // tidy_held_run removes.
    if (rename_noreplace(from->get(), item.name.c_str(), to->get(), name.c_str()) != 0) {
        if (errno == EEXIST || errno == ENOTEMPTY) return fail("something else is at its path now");
        if (errno == EXDEV) return fail("its folder is on another volume now");
        return fail_os(errno, rename_call);
    }
    // A rename keeps content and modes; the time is put back because moving a folder can touch it.
    const timespec times[2] = {{0, UTIME_OMIT}, item.receipt.mtime};
    (void)::utimensat(to->get(), name.c_str(), times, AT_SYMLINK_NOFOLLOW);
    ::unlinkat(from->get(), (item.name + receipt_suffix).c_str(), 0);
    return {};
}

Result<void> purge_held(const HeldRun& run, const HeldItem& item) {
    KUZO_TRY(fd, open_held_folder(run.folder));
    struct stat st {};
    if (::fstatat(fd->get(), item.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // A held link (never made by a hold, but a link is never followed) goes as a link.
        if (S_ISLNK(st.st_mode)) {
            if (::unlinkat(fd->get(), item.name.c_str(), 0) != 0) return fail_os(errno, "unlinkat");
        } else {
            // A failed removal returns here with the receipt still in place, so what is left of
            // the item stays listed and can be purged again.
            KUZO_TRY(removed, tree::remove_at(fd->get(), item.name));
        }
    }
    ::unlinkat(fd->get(), (item.name + receipt_suffix).c_str(), 0);
    return {};
}

// Works through the names found on disk and not through run.items, so it also catches receipts
// that held_runs never listed. Failures are passed over; the folder then simply stays.
void tidy_held_run(const HeldRun& run) {
    auto fd = open_held_folder(run.folder);
    if (!fd) return;
    auto names = names_in(fd->get());
    if (!names) return;
    struct stat st {};
    for (const std::string& name : *names) {
        if (!name.ends_with(receipt_suffix)) continue;
        // "3.receipt" gives "3", the name hold gave the item.
        const std::string item = name.substr(0, name.size() - std::string_view(receipt_suffix).size());
        // A receipt whose item never moved, or has gone back or been purged.
        if (::fstatat(fd->get(), item.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
            ::unlinkat(fd->get(), name.c_str(), 0);
    }
    fd->reset();
    // Only an empty folder goes; one still holding anything stays.
    (void)::rmdir(run.folder.c_str());
}

}  // namespace kuzo::clean
