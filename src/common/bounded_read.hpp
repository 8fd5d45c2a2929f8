#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "common/error.hpp"

namespace kuzo {

// The whole of a regular file of at most `limit` bytes. A FIFO or device is refused at once
// ("not a regular file"; a folder gives the system's "Is a directory"), never waited on or read
// for ever; a larger file, or one that grows past the limit while being read, is refused with
// "larger than <limit>". Links are followed: what they lead to must pass the same checks.
Result<std::string> read_bounded_file(const std::filesystem::path& file, std::size_t limit);

}  // namespace kuzo
