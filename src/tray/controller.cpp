#include "tray/controller.hpp"

#include <array>

namespace kuzo::tray {

namespace {

constexpr const char* fields_ivar = "fields";

std::ptrdiff_t fields_offset = -1;

}  // namespace

// The runtime side of Controller: the class's methods as C functions.
struct ControllerClass {
    static Controller*& fields(id self) { return appkit::ivar_at<Controller*>(self, fields_offset); }

    static void dealloc(id self, SEL selector) {
        // The child handle (a running child is killed and reaped) and the
        // four references go with the controller.
        delete std::exchange(fields(self), nullptr);
        appkit::send_super<void>(self, appkit::cls(controller_class_name), selector);
    }

    template <void (Controller::*method)()>
    static void action(id self, SEL, id) {
        (Controller::of(self).*method)();
    }

    template <void (Controller::*method)(id)>
    static void action_with_sender(id self, SEL, id sender) {
        (Controller::of(self).*method)(sender);
    }

    static Result<Class> build() {
        auto built = appkit::ClassBuilder(controller_class_name, appkit::cls("NSObject"))
                         .ivar<Controller*>(fields_ivar)
                         .method<void>("dealloc", &dealloc)
                         .method<void, id>("startPause:", &action<&Controller::start_pause>)
                         .method<void, id>("stop:", &action<&Controller::stop_action>)
                         .method<void, id>("resetStatusIcon:", &action_with_sender<&Controller::reset_status_icon>)
                         .method<void, id>("animationTick:", &action<&Controller::animation_tick>)
                         .method<void, id>("launchTick:", &action<&Controller::launch_tick>)
                         .method<void, id>("closeResultPopup:", &action<&Controller::close_result_popup>)
                         .method<void, id>("trayClicked:", &action<&Controller::tray_clicked>)
                         .method<void, id>("openStatistics:", &action<&Controller::open_statistics>)
                         .method<void, id>("openSettings:", &action<&Controller::open_settings>)
                         .method<void, id>("toggleSetting:", &action_with_sender<&Controller::toggle_setting>)
                         .method<void, id>("ageChanged:", &action_with_sender<&Controller::age_changed>)
                         .method<void, id>("resetDefaults:", &action<&Controller::reset_defaults>)
                         .method<void, id>("closeSettings:", &action<&Controller::close_settings>)
                         .method<void, id>("closeAbout:", &action<&Controller::close_about>)
                         .method<void, id>("about:", &action<&Controller::about>)
                         .method<void, id>("quit:", &action<&Controller::quit>)
                         .protocol("NSObject")
                         .finish();
        return built;
    }
};

std::string_view running_title(unsigned frame) {
    static constexpr std::array<std::string_view, 8> titles{"Kz ·", "Kz •", "Kz ●", "Kz •",
                                                            "Kz ·", "Kz  ", "Kz ·", "Kz •"};
    return titles[frame % titles.size()];
}

Result<Class> Controller::runtime_class() {
    Class c = appkit::cls(controller_class_name);
    if (c == nullptr) {
        auto built = ControllerClass::build();
        if (!built) return fail(std::move(built.error()).context("cannot register the controller class"));
        c = *built;
    }
    if (fields_offset < 0) {
        auto offset = appkit::ivar_offset(c, fields_ivar);
        if (!offset) return fail(std::move(offset.error()));
        fields_offset = *offset;
    }
    return c;
}

Result<appkit::Retained<appkit::Object>> Controller::create() {
    auto c = runtime_class();
    if (!c) return fail(std::move(c.error()));
    id object = appkit::send<id>(*c, "alloc");
    object = appkit::send<id>(object, "init");
    if (object == nullptr) return fail("cannot create the controller");
    ControllerClass::fields(object) = new Controller(object);
    return appkit::Retained<appkit::Object>::adopt(appkit::Object(object));
}

Controller& Controller::of(id object) { return *ControllerClass::fields(object); }

}  // namespace kuzo::tray
