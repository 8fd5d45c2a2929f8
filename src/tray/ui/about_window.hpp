#pragma once

// "О программе": the artwork and a panel with the product's name, version and badges.

#include <string_view>

#include "appkit/objects.hpp"
#include "tray/app_paths.hpp"
#include "tray/ui/window_slot.hpp"

namespace kuzo::tray::ui {

inline constexpr std::string_view about_badges_first = "C++23 · SQLITE WAL · POSIX";
inline constexpr std::string_view about_badges_second = "APPKIT · QUARTZCORE · OBJC";

class AboutWindow {
public:
    // "Готово" (and Return) sends closeAbout: to `target`; the artwork is the bundle's of `app`.
    AboutWindow(id target, const AppLocation& app) : target_(target), app_(&app) {}

    // Builds and shows the window; until it is closed, the same window comes back,
    // also after a title-bar close.
    void open();
    void close();

    const WindowSlot& window() const { return window_; }

private:
    id target_;
    const AppLocation* app_;
    WindowSlot window_;
};

}  // namespace kuzo::tray::ui
