/*
 * Reads and writes the settings file. Both loads go through read_file, which keeps three outcomes
 * apart: the settings, an empty optional when stat fails, and an error when the file is there but
 * cannot be read or parsed. load answers the empty case by saving the defaults, load_for_run by
 * returning them without a write. An error is passed on and never replaced by defaults, so a
 * damaged file is not overwritten by loading it.
 */
#include "tray/config/config.hpp"

#include <optional>

#include <sys/stat.h>

#include <string>
#include <utility>

#include "common/atomic_write.hpp"
#include "common/bounded_read.hpp"
#include "common/home.hpp"
#include "common/utf8.hpp"
#include "common/data_folder.hpp"

namespace kuzo::tray::config {

Result<std::filesystem::path> config_dir() {
    auto home = kuzo::home();
    if (!home) return home;
    return *home / data_folder_relative;
}

namespace {

// The file's settings; nothing when it cannot even be looked at.
Result<std::optional<Settings>> read_file() {
    KUZO_TRY(dir, config_dir());
    const std::filesystem::path file = *dir / settings_file_name;

    struct stat st {};
    // Whatever makes stat fail counts as no file, a folder that denies access included.
    if (::stat(file.c_str(), &st) != 0) return std::optional<Settings>();
    auto text = read_bounded_file(file, settings_size_limit);
    // Text that the lossy conversion changes held invalid bytes. Refusing it here puts the fault
    // under "Read" and keeps it from the parser.
    if (text && lossy_utf8(*text) != *text) text = fail("the file is not valid UTF-8");
    if (!text) return fail(std::move(text.error()).context("Read " + file.string()));
    auto parsed = settings::from_text(*text);
    if (!parsed) return fail(std::move(parsed.error()).context("Parse " + file.string()));
    return std::optional<Settings>(*parsed);
}

}  // namespace

Result<Settings> load() {
    KUZO_TRY(read, read_file());
    if (*read) return **read;
    const Settings defaults = settings::default_settings();
    if (auto saved = save(defaults); !saved) return fail(std::move(saved.error()));
    return defaults;
}

Result<Settings> load_for_run() {
    KUZO_TRY(read, read_file());
    return read->value_or(settings::default_settings());
}

Result<void> save(const Settings& settings) {
    KUZO_TRY(dir, config_dir());
    // The temporary file is created beside the target, so the folder has to exist first.
    if (auto made = create_folders(*dir); !made) return made;
    const std::filesystem::path file = *dir / settings_file_name;
    const std::string temporary_stem = file.filename().string() + ".tmp";
    // Private to the user, as the settings file always was.
    return write_atomically(file, settings::to_text(settings), {.temporary_stem = temporary_stem, .mode = 0600});
}

}  // namespace kuzo::tray::config
