#pragma once

// Items a clean holds for undo instead of deleting them. Each is moved by one rename from the
// folder its approval opened into a folder of its run, "held/<run id>/" in the data folder, as
// "<n>", beside "<n>.receipt" that says where it came from. The receipt is written before the
// move, so a run killed at any point leaves each item in its place or held and found: a receipt
// without its item names an item that never moved.

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/unique_fd.hpp"
#include "safety/safety.hpp"

namespace kuzo::clean {

// What undo needs to put an item back as it was.
struct Receipt {
    std::int64_t run_id = 0;
    std::filesystem::path original;  // where it lay
    std::string category;
    std::uint64_t bytes = 0;
    std::int64_t until = 0;  // held until, in seconds since the epoch
    bool folder = false;
    timespec mtime{};  // the item's own, put back with it
    // Modes of the folders from the home folder's child down to the one it lay in, to make again
    // those that are gone.
    std::vector<mode_t> parent_modes;
};

// The modes of the folders from the resolved home folder's child down to `folder` (resolved),
// for a receipt; empty when `folder` is not below the home folder.
std::vector<mode_t> folder_modes_below_home(const std::filesystem::path& folder);

std::string receipt_text(const Receipt& receipt);
Result<Receipt> parse_receipt(std::string_view text);

// A held item: its receipt and its name in its run's folder.
struct HeldItem {
    Receipt receipt;
    std::string name;
    std::filesystem::path held_path;
};

struct HeldRun {
    std::int64_t run_id = 0;
    std::filesystem::path folder;
    std::vector<HeldItem> items;
    std::uint64_t bytes = 0;
    std::int64_t until = 0;  // the latest of its items'
};

// The run's folder for held items, made when needed. Safe for use from several threads.
class HoldFolder {
public:
    static Result<HoldFolder> for_run(std::int64_t run_id);

    // Moves the approved item here, receipt first. An item on another file system stays where it
    // is: "on another volume, cannot be held". Returns where it is held.
    Result<std::filesystem::path> hold(const safety::Approved& approved, const Receipt& receipt);

    const std::filesystem::path& path() const { return path_; }

private:
    HoldFolder(std::filesystem::path path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}

    std::filesystem::path path_;
    UniqueFd fd_;
    std::shared_ptr<std::atomic<std::uint64_t>> next_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

// The names in an open folder, "." and ".." left out.
Result<std::vector<std::string>> names_in(int fd);

// Every run that holds items, oldest first; only items whose receipt and item are both there.
Result<std::vector<HeldRun>> held_runs();

// Puts a held item back at its original path, never over anything there and never through a
// link below the home folder; missing folders on the way are made again with their old modes.
Result<void> restore_held(const HeldRun& run, const HeldItem& item);

// Deletes a held item now, through the removal that never follows a link.
Result<void> purge_held(const HeldRun& run, const HeldItem& item);

// Removes a run's folder once nothing it held is left, with the receipts of items that never
// moved.
void tidy_held_run(const HeldRun& run);

}  // namespace kuzo::clean
