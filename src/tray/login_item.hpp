#pragma once

// Whether the app starts when the user logs in. Where the system keeps login items
// for apps themselves (macOS 13 and later) it asks the system; elsewhere it writes a
// LaunchAgent that names the app's executable. Either way the state is read back
// each time, so a change made in System Settings shows.

#include <filesystem>
#include <optional>
#include <string>

#include "common/error.hpp"
#include "tray/app_paths.hpp"

namespace kuzo::tray {

inline constexpr const char* launch_agent_label = "app.kuzo.cleaner";

// ~/Library/LaunchAgents/app.kuzo.cleaner.plist
Result<std::filesystem::path> launch_agent_file();

// The LaunchAgent that starts `executable` at login.
std::string launch_agent_text(const std::filesystem::path& executable);

class LoginItem {
public:
    enum class Mechanism { app_service, launch_agent };

    // The system's service when it answers, else the LaunchAgent.
    static Mechanism mechanism();
    // Read from the system (or the agent file, for the executable `app` says) now.
    static bool enabled(const AppLocation& app);
    static Result<void> set_enabled(const AppLocation& app, bool on);
};

}  // namespace kuzo::tray
