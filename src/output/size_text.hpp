#pragma once

#include <cstdint>
#include <string>

namespace kuzo::output {

// Bytes in powers of 1024: "0 B", "1.50 KiB", "5 GiB".
std::string size_text(std::uint64_t bytes);

}  // namespace kuzo::output
