/*
 * Turns starting at login on or off and reports its state, through the system's app service when
 * there is one and otherwise through a LaunchAgent plist. The service is asked for anew on each
 * call, and while it is there the plist is neither read nor written. On the plist route the file
 * itself is the state: set_agent writes the program line that agent_enabled later searches for.
 */
#include "tray/login_item.hpp"

#include <unistd.h>

#include <cerrno>

#include "appkit/api.hpp"
#include "common/atomic_write.hpp"
#include "common/bounded_read.hpp"
#include "common/home.hpp"
#include "tray/app_paths.hpp"

namespace kuzo::tray {

namespace {

// SMAppServiceStatusEnabled: registered and allowed to run.
constexpr appkit::NSInteger app_service_enabled = 1;

// The app's own service, where the system has one (not before macOS 13, nor off Apple).
id main_app_service() { return appkit::send_if_answered(appkit::api::app_service_main).value_or(nullptr); }

// Escapes what would break element text; quotes are harmless there. A single pass keeps the added
// ampersands from being escaped again, so R&D becomes R&amp;D.
std::string xml_text(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

// Shared by the writer and the check: a change to the indentation or escaping here makes agents
// already on disk read as off until they are written again.
std::string program_line(const std::filesystem::path& executable) {
    return "    <string>" + xml_text(executable.string()) + "</string>\n";
}

bool agent_enabled(const AppLocation& app) {
    const auto file = launch_agent_file();
    const auto executable = app.executable();
    if (!file || !executable) return false;
    // Ours, for this copy of the app: an agent left by a copy elsewhere does not count.
    const auto text = read_bounded_file(*file, 64 * 1024);
    // A file that cannot be read counts as off. The match spans the whole string element, so a
    // longer path that merely contains this one does not count.
    return text && text->find(program_line(*executable)) != std::string::npos;
}

Result<void> set_agent(const AppLocation& app, bool on) {
    KUZO_TRY(file, launch_agent_file());
    if (!on) {
        // An agent file that is already gone is success, so switching off twice works.
        if (::unlink(file->c_str()) != 0 && errno != ENOENT)
            return fail(Error::os(errno, "unlink").context("remove " + file->string()));
        return {};
    }
    // Needed only for switching on; switching off works even when the app's path is unknown.
    const auto executable = app.executable();
    if (!executable) return fail("cannot find the app's own path");
    std::error_code ec;
    std::filesystem::create_directories(file->parent_path(), ec);
    if (ec) return fail(Error::os(ec.value(), "mkdir").context("create " + file->parent_path().string()));
    auto written =
        write_atomically(*file, launch_agent_text(*executable), {.temporary_stem = launch_agent_label, .mode = 0644});
    if (!written) return fail(std::move(written.error()).context("write " + file->string()));
    return {};
}

}  // namespace

Result<std::filesystem::path> launch_agent_file() {
    KUZO_TRY(folder, home());
    return *folder / "Library/LaunchAgents" / (std::string(launch_agent_label) + ".plist");
}

std::string launch_agent_text(const std::filesystem::path& executable) {
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
               "<plist version=\"1.0\">\n"
               "<dict>\n"
               "  <key>Label</key>\n"
               "  <string>") +
           launch_agent_label +
           "</string>\n"
           "  <key>ProgramArguments</key>\n"
           "  <array>\n" +
           program_line(executable) +
           "  </array>\n"
           "  <key>RunAtLoad</key>\n"
           "  <true/>\n"
           "  <key>LimitLoadToSessionType</key>\n"
           "  <string>Aqua</string>\n"
           "  <key>ProcessType</key>\n"
           "  <string>Interactive</string>\n"
           "</dict>\n"
           "</plist>\n";
}

LoginItem::Mechanism LoginItem::mechanism() {
    return main_app_service() != nullptr ? Mechanism::app_service : Mechanism::launch_agent;
}

bool LoginItem::enabled(const AppLocation& app) {
    if (const id service = main_app_service()) {
        // No answer becomes 0, which reads as off, as does a service registered but still waiting
        // for the user's approval.
        return appkit::send_if_answered(service, appkit::api::app_service_status).value_or(0) == app_service_enabled;
    }
    return agent_enabled(app);
}

Result<void> LoginItem::set_enabled(const AppLocation& app, bool on) {
    if (const id service = main_app_service()) {
        const auto& message = on ? appkit::api::app_service_register : appkit::api::app_service_unregister;
        const auto done = appkit::send_if_answered(service, message, static_cast<void*>(nullptr));
        // No answer and a refusal both fail. The null argument declines the system's error object,
        // so the message can't give its reason.
        if (!done || *done == appkit::no) {
            return fail(on ? "the system refused the login item" : "the system kept the login item");
        }
        return {};
    }
    return set_agent(app, on);
}

}  // namespace kuzo::tray
