#pragma once

// A few MiB kept in the data folder so that, on a full disk, the history can still take
// the record of the run that frees space (the record comes before any deletion).

#include <cstdint>
#include <filesystem>

namespace kuzo::history {

inline constexpr const char* reserve_file_name = "space-reserve";
inline constexpr std::uint64_t reserve_bytes = 4 << 20;

// Creates the reserve in `folder` when it is missing or not whole, and the file system has
// room for it and as much again. Really allocated: written in full, not sparse. Best effort:
// without room or on a write error there is simply no reserve.
void make_reserve(const std::filesystem::path& folder);

// Deletes the reserve; true when there was one, so that a write may be tried again.
bool release_reserve(const std::filesystem::path& folder);

}  // namespace kuzo::history
