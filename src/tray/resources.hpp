#pragma once

// Images from the bundle's Resources folder.

#include <filesystem>
#include <optional>
#include <string_view>

#include "appkit/objects.hpp"
#include "tray/app_paths.hpp"

namespace kuzo::tray {

// "<executable's folder>/../Resources/<file>": for an executable in a bundle's
// Contents/MacOS this is Contents/Resources. Nothing when the executable's
// path has fewer than two ancestors.
std::optional<std::filesystem::path> resource_path(const std::filesystem::path& executable, std::string_view file);

// Reads the image beside the executable `app` says afresh on every call (nothing is cached)
// and sets its template flag. Empty when the path cannot be formed, is not a regular file,
// or does not load as an image.
appkit::Retained<appkit::Image> load_resource_image(const AppLocation& app, std::string_view file, bool is_template);

}  // namespace kuzo::tray
