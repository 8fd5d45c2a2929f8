#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "common/atomic_write.hpp"
#include "common/bounded_read.hpp"
#include "common/file_lock.hpp"
#include "common/unique_fd.hpp"
#include "history/latest_result.hpp"
#include "common/data_folder.hpp"

// latest-result.json on disk: written whole beside the history, read back within a size limit.

namespace kuzo::history {

std::optional<std::filesystem::path> latest_result_path() {
    auto dir = data_dir();
    if (!dir) return std::nullopt;
    return *dir / latest_result_file_name;
}

Result<void> write_latest_result() {
    KUZO_TRY(dir, data_dir());
    if (auto made = create_folders(*dir); !made) return made;
    const UniqueFd folder(::open(dir->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return fail_os(errno, "open");
    // Two engines finishing together must not let the one that read the history first rename
    // last: the lock on the folder makes reading and replacing one step. An engine paused while
    // holding it (the menu-bar app stops its child with SIGSTOP) is waited for only as long as
    // SQLite would wait; then this one writes all the same. Released when `folder` is closed.
    static_cast<void>(lock_exclusively(folder.get(), std::chrono::seconds(5)));
    KUZO_TRY(text, latest_result_json());
    // Mode 0666 before the umask, as the result file always had.
    const std::string temporary_stem = std::filesystem::path(latest_result_file_name).replace_extension("tmp").native();
    return write_atomically(folder.get(), latest_result_file_name, *text,
                            {.temporary_stem = temporary_stem, .mode = 0666});
}

Result<RunRecord> load_cleanup_result(const std::filesystem::path& file) {
    KUZO_TRY(text, read_bounded_file(file, latest_result_size_limit));
    return parse_cleanup_result(*text);
}

Result<RunRecord> read_latest_result() {
    KUZO_TRY(dir, data_dir());
    const auto file = *dir / latest_result_file_name;
    return in_step(load_cleanup_result(file), "read " + file.string());
}

}  // namespace kuzo::history
