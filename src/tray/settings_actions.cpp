// The settings window's actions. Every change is a whole load, change and
// save of the file; the controls are found by their tags alone.

#include <fmt/core.h>

#include <cstdio>

#include "appkit/objects.hpp"
#include "tray/config/config.hpp"
#include "tray/controller.hpp"
#include "tray/ui/settings_window.hpp"

namespace kuzo::tray {
namespace {

void report(const char* what, const Error& error) {
    fmt::print(stderr, "{}{}\n", what, error.message());
    std::fflush(stderr);
}

// Loads, lets `change` edit the settings, saves; failures are reported and
// nothing is stored after a failed load.
template <typename Change>
void update_settings(Change&& change) {
    auto settings = config::load();
    if (!settings) {
        report("settings load failed: ", settings.error());
        return;
    }
    change(*settings);
    if (auto saved = config::save(*settings); !saved) report("settings save failed: ", saved.error());
}

}  // namespace

void Controller::open_settings() {
    if (settings_window) {
        bring_forward(*settings_window);
        return;
    }
    auto window = ui::make_settings_window(object_);
    bring_forward(*window);
    settings_window = std::move(window);
}

void Controller::toggle_setting(id sender) {
    if (sender == nullptr) return;
    const appkit::Button box(sender);
    const appkit::NSInteger tag = box.tag();
    const bool on = box.state() == appkit::control_state::on;
    update_settings([&](config::Settings& settings) {
        if (bool* field = ui::check_box_field(settings, tag)) *field = on;
    });
}

void Controller::age_changed(id sender) {
    if (sender == nullptr) return;
    const appkit::TextField field(sender);
    const appkit::NSInteger tag = field.tag();
    const appkit::NSInteger value = field.integer_value();
    update_settings([&](config::Settings& settings) {
        // The field keeps showing a negative number; 0 is what is stored.
        if (config::settings::Days* days = ui::day_count_field(settings, tag)) {
            *days = value < 0 ? 0 : static_cast<config::settings::Days>(value);
        }
    });
}

void Controller::reset_defaults() {
    if (auto saved = config::save(config::settings::default_settings()); !saved) {
        report("settings save failed: ", saved.error());
        return;
    }
    close_only(settings_window);
    open_settings();
}

void Controller::close_settings() { close_only(settings_window); }

}  // namespace kuzo::tray
