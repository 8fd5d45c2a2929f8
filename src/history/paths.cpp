/*
 * Joins the home folder and the fixed relative path, without creating or checking the folder.
 */
#include "history/paths.hpp"

#include "common/home.hpp"

namespace kuzo::history {

Result<std::filesystem::path> data_dir() {
    auto home = find_home();
    if (!home) return fail("cannot determine HOME");
    return *home / data_folder_relative;
}

}  // namespace kuzo::history
