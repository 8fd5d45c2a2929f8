/*
 * Finds files in the bundle's Resources folder, starting from the executable's path, and loads
 * images from there. A step that fails gives an empty result and no error, so callers must test
 * the image before using it.
 */
#include "tray/resources.hpp"

#include <sys/stat.h>

#include "common/utf8.hpp"
#include "tray/app_paths.hpp"

namespace kuzo::tray {

std::optional<std::filesystem::path> resource_path(const std::filesystem::path& executable, std::string_view file) {
    const auto folder = parent_folder(executable);
    if (!folder) return std::nullopt;
    // Two levels up from the executable: /K.app/Contents/MacOS/k leads to
    // /K.app/Contents/Resources.
    const auto contents = parent_folder(*folder);
    if (!contents) return std::nullopt;
    return *contents / "Resources" / file;
}

appkit::Retained<appkit::Image> load_resource_image(const AppLocation& app, std::string_view file, bool is_template) {
    const auto executable = app.executable();
    if (!executable) return {};
    const auto path = resource_path(*executable, file);
    if (!path) return {};
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    auto image = appkit::Image::from_file(lossy_utf8(path->native()));
    if (image) image->set_template(is_template);
    return image;
}

}  // namespace kuzo::tray
