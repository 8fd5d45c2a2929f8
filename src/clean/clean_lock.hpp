#pragma once

#include "common/error.hpp"
#include "common/unique_fd.hpp"

namespace kuzo::clean {

inline constexpr const char* clean_lock_file_name = "cleanup.lock";

// One clean at a time on a home: an exclusive record lock on "cleanup.lock" in the data folder,
// held for as long as the object lives. The system drops it when the process ends, however it
// ends, so a killed clean never blocks the next. A lock of its own, not the data folder's: the
// latest-result writers lock the folder and must not wait for a whole clean.
class CleanLock {
public:
    // Fails at once with "another cleanup is running" and, when the system names the holder,
    // " (pid N)"; or with the OS error of creating or opening the file.
    static Result<CleanLock> take();

private:
    explicit CleanLock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

}  // namespace kuzo::clean
