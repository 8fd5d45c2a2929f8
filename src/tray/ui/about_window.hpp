#pragma once

// "О программе": the artwork and a panel with the product's name, version and badges.

#include <string_view>

#include "appkit/objects.hpp"

namespace kuzo::tray::ui {

inline constexpr std::string_view about_badges_first = "C++23 · SQLITE WAL · POSIX";
inline constexpr std::string_view about_badges_second = "APPKIT · QUARTZCORE · OBJC";

// A label with that frame, the system font of `size` (bold or regular) and the
// about window's muted or normal text colour, added to `parent`.
appkit::TextField about_text(appkit::View parent, std::string_view text, appkit::NSRect rect, bool bold, bool muted,
                             double size);

// The about window, built but not yet shown; "Готово" (and Return) sends closeAbout: to `target`.
appkit::Retained<appkit::Window> make_about_window(id target);

}  // namespace kuzo::tray::ui
