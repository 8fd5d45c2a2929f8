#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace kuzo {

// All of `text` to `fd`, short writes and interruptions resumed; the error is the system's.
Result<void> write_all(int fd, std::string_view text);

struct AtomicWriteOptions {
    // The temporary file is "<temporary_stem>.<eight random letters>" beside the target.
    std::string_view temporary_stem;
    mode_t mode = 0666;  // of the new file, before the umask
    // Flush the file and the folder to the disk; without it the replacement is still whole for
    // every reader, but may not survive a power cut.
    bool durable = true;
};

// Replaces `name` in the open folder `folder` with `text`, so that a reader sees the whole old
// or the whole new file: a temporary file of a fresh name (never an existing file, FIFO or link)
// is written, flushed to disk, renamed over `name`, and then the folder is flushed. On failure
// the temporary file is removed and the target is left as it was; the error is the system's.
Result<void> write_atomically(int folder, const std::string& name, std::string_view text,
                              const AtomicWriteOptions& options);

// The same for `file`, in the folder that holds it.
Result<void> write_atomically(const std::filesystem::path& file, std::string_view text,
                              const AtomicWriteOptions& options);

}  // namespace kuzo
