#pragma once

// The one object that receives every menu, button and timer action. Its class
// is built at run time, derived from NSObject; the fields live in a C++ object
// that the instance owns through its one instance variable.

#include <cstdint>
#include <optional>
#include <string_view>

#include "appkit/objects.hpp"
#include "common/error.hpp"
#include "common/version.hpp"
#include "history/latest_result.hpp"
#include "tray/actions.hpp"
#include "tray/engine_process.hpp"

namespace kuzo::tray {

// Module path, class name and application version run together.
inline constexpr const char* controller_class_name = "kuzo_cleaner_tray::Controller" KUZO_VERSION;

// The status item's title texts.
inline constexpr std::string_view title_idle = "Kz";
inline constexpr std::string_view title_running = "Kz ·";
inline constexpr std::string_view title_paused = "Kz Ⅱ";
inline constexpr std::string_view title_success = "Kz ✓";
inline constexpr std::string_view title_failure = "Kz !";

// The start item's titles.
inline constexpr std::string_view start_title_idle = "Старт очистки";
inline constexpr std::string_view start_title_running = "Пауза";
inline constexpr std::string_view start_title_paused = "Продолжить";

// Seconds between the engine polls that also animate the title, between
// launch frames, and before a failure mark gives way to the idle title.
inline constexpr double animation_interval = 0.32;
inline constexpr double launch_interval = 0.055;
inline constexpr double failure_mark_seconds = 3.0;

// One title per animation tick, in a cycle of eight.
std::string_view running_title(unsigned frame);

class Controller {
public:
    // The registered class, built on first use.
    static Result<Class> runtime_class();
    // alloc + NSObject's init, with the fields at their initial values.
    static Result<appkit::Retained<appkit::Object>> create();
    // The fields of a controller instance (never nil).
    static Controller& of(id object);

    // The runtime object (not retained: it owns this).
    id object() const { return object_; }

    // Fields.
    std::optional<EngineProcess> child;
    appkit::Retained<appkit::Button> status_button;
    appkit::Retained<appkit::MenuItem> start_item;
    appkit::Retained<appkit::MenuItem> stop_item;
    appkit::Retained<appkit::Menu> menu;
    unsigned animation_frame = 0;  // 0 to 7
    unsigned launch_frame = 0;
    std::int64_t last_result_id = 0;
    bool paused = false;
    // The failure mark's one-shot reset while it is scheduled; not retained (the timer
    // retains the controller), and cleared when it fires or is cancelled.
    id pending_reset = nullptr;

    // The windows. A field's reference is what keeps its window alive: every
    // window is created with released-when-closed off.
    appkit::Retained<appkit::Window> launch_window;
    appkit::Retained<appkit::ImageView> launch_image_view;
    appkit::Retained<appkit::Window> result_window;
    appkit::Retained<appkit::Window> statistics_window;
    appkit::Retained<appkit::Window> about_window;
    appkit::Retained<appkit::Window> settings_window;

    // Status item and menu.
    void set_status_text(std::string_view text);
    void set_start_title(std::string_view text);
    void set_stop_visible(bool visible);
    void tray_clicked();

    // Launch animation.
    void launch_tick();

    // Engine supervision.
    void start_pause();
    void stop_action();
    void stop_child();
    void reap_finished();
    void animation_tick();
    void reset_status_icon(id timer);
    // A later verdict or a spawn failure outdates the failure mark's pending reset.
    void cancel_status_reset();
    void quit();
    // Closes every window, each the way its own close action does, and empties the fields.
    // Done before terminate:, which exits inside exit() with the controller still alive.
    void close_all_windows();

    // Settings window.
    void open_settings();
    void toggle_setting(id sender);
    void age_changed(id sender);
    void reset_defaults();
    void close_settings();

    // The result popup, statistics and about windows.
    void close_result_popup();
    void open_statistics();
    void close_about();
    void about();
    void open_result_popup(const history::CleanupResult& result);

private:
    explicit Controller(id object) : object_(object) {}
    friend struct ControllerClass;

    void start_engine();
    // "Kz !" for three seconds, then the idle title unless a run has started.
    void show_failure_mark();

    // Empties the field, then orderOut: and close on the window it held, if any.
    static void close_ordered_out(appkit::Retained<appkit::Window>& field);
    // Empties the field, then close alone.
    static void close_only(appkit::Retained<appkit::Window>& field);
    // makeKeyAndOrderFront: and the application activated.
    static void bring_forward(appkit::Window window);

    id object_;
};

}  // namespace kuzo::tray
