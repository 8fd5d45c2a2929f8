#pragma once

// What the engine says on standard error during the app's runs, kept in the data folder as
// its newest 64 KiB: a run that fails can then say why, and the user can read the rest.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "common/unique_fd.hpp"

namespace kuzo::tray {

inline constexpr const char* engine_errors_file_name = "engine-errors.log";
// What the file keeps once a run has ended.
inline constexpr std::size_t engine_errors_kept = 64u << 10;
// While a run goes the file may grow to this before its older part goes.
inline constexpr std::size_t engine_errors_running_limit = 1u << 20;

class EngineErrors {
public:
    // Creates the data folder when missing, and the file, empty, for a new run.
    static Result<EngineErrors> open();

    // For the engine's standard error: appending, so the file can be cut while it writes.
    int fd() const { return fd_.get(); }
    // Called while the run goes: past the running limit only the newest part stays.
    void bound();
    // Once the engine has ended: the file keeps only its newest lines within engine_errors_kept,
    // which are returned. Nothing when they cannot be read.
    std::string finish();

private:
    explicit EngineErrors(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

// The last "Error: " message in what the engine said, with the lines of its "Caused by:" block
// after it, each after ": "; empty when there is none.
std::string engine_error_message(std::string_view said);

// An error of the app's own as the engine would say it, in one line.
std::string error_line(const Error& error);

// One line of the menu: control characters escaped as for a terminal, and, when longer than
// `width` code points, cut in the middle, where a message's path runs, not at its end, which
// says what went wrong.
std::string menu_line_text(std::string_view text, std::size_t width);

}  // namespace kuzo::tray
