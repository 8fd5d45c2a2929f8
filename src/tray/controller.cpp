/*
 * Registers an Objective-C class at run time and routes its selectors to C++ member functions. An
 * instance is made by runtime_class, then alloc and init, then a C++ object stored in its one
 * instance variable. A message later lands in a C function, which reads that variable through the
 * shared fields_offset and calls the bound method. The offset must therefore be known before an
 * instance is touched. The rest picks the animated title and closes or raises windows.
 */
#include "tray/controller.hpp"

#include <array>
#include <iterator>
#include <utility>

namespace kuzo::tray {

namespace {

constexpr const char* fields_ivar = "fields";

// Negative until runtime_class has looked it up; ControllerClass::fields is meaningful only after
// that.
std::ptrdiff_t fields_offset = -1;

}  // namespace

// The runtime side of Controller: the class's methods as C functions.
struct ControllerClass {
    // Returns a reference, so create can store the pointer and dealloc can clear it through the
    // same accessor.
    static Controller*& fields(id self) { return appkit::ivar_at<Controller*>(self, fields_offset); }

    static void dealloc(id self, SEL selector) {
        // The child handle (a running child is killed and reaped), the status
        // item's references and the windows go with the controller.
        delete std::exchange(fields(self), nullptr);
        // Must come last: NSObject's dealloc frees the memory that holds the instance variable.
        appkit::send_super<void>(self, appkit::cls(controller_class_name), selector);
    }

    // The member pointer is a template argument, so each binding gets its own plain function with
    // no captured state, which the runtime can call directly.
    template <void (Controller::*method)()>
    static void action(id self, SEL, id) {
        (Controller::of(self).*method)();
    }

    template <void (Controller::*method)(id)>
    static void action_with_sender(id self, SEL, id sender) {
        (Controller::of(self).*method)(sender);
    }

    using Method = void (*)(id, SEL, id);
    struct Binding {
        Action action;
        const char* selector;
        Method method;
    };

    // Entry i is action i.
    static constexpr Binding bindings[] = {
        {Action::start_pause, "startPause:", &action<&Controller::start_pause>},
        {Action::stop, "stop:", &action<&Controller::stop_action>},
        {Action::reset_status_icon, "resetStatusIcon:", &action_with_sender<&Controller::reset_status_icon>},
        {Action::animation_tick, "animationTick:", &action<&Controller::animation_tick>},
        {Action::launch_tick, "launchTick:", &action<&Controller::launch_tick>},
        {Action::close_result_popup, "closeResultPopup:", &action<&Controller::close_result_popup>},
        {Action::tray_clicked, "trayClicked:", &action<&Controller::tray_clicked>},
        {Action::open_statistics, "openStatistics:", &action<&Controller::open_statistics>},
        {Action::open_settings, "openSettings:", &action<&Controller::open_settings>},
        {Action::toggle_setting, "toggleSetting:", &action_with_sender<&Controller::toggle_setting>},
        {Action::age_changed, "ageChanged:", &action_with_sender<&Controller::age_changed>},
        {Action::reset_defaults, "resetDefaults:", &action<&Controller::reset_defaults>},
        {Action::close_settings, "closeSettings:", &action<&Controller::close_settings>},
        {Action::close_about, "closeAbout:", &action<&Controller::close_about>},
        {Action::about, "about:", &action<&Controller::about>},
        {Action::quit, "quit:", &action<&Controller::quit>},
    };

    // Checked at compile time because selector() indexes by the enumerator's value. The size test
    // needs quit to stay the last enumerator: 16 rows, quit at 15.
    static constexpr bool in_order() {
        for (std::size_t i = 0; i < std::size(bindings); ++i) {
            if (bindings[i].action != static_cast<Action>(i)) return false;
        }
        return std::size(bindings) == static_cast<std::size_t>(Action::quit) + 1;
    }

    // The instance variable goes in before finish, since the runtime takes none for a registered
    // class. dealloc is added apart from the table because it has no sender argument.
    static Result<Class> build() {
        auto builder = appkit::ClassBuilder(controller_class_name, appkit::cls("NSObject"));
        builder.ivar<Controller*>(fields_ivar).method<void>("dealloc", &dealloc);
        for (const Binding& binding : bindings) builder.method<void, id>(binding.selector, binding.method);
        return builder.protocol("NSObject").finish();
    }
};

static_assert(ControllerClass::in_order(), "one binding per action, in the enumeration's order");

const char* selector(Action action) { return ControllerClass::bindings[static_cast<std::size_t>(action)].selector; }

std::string_view running_title(unsigned frame) {
    static constexpr std::array<std::string_view, 8> titles{"Kz ·", "Kz •", "Kz ●", "Kz •",
                                                            "Kz ·", "Kz  ", "Kz ·", "Kz •"};
    // The remainder keeps any frame in range: frame 9 gives 9 % 8 = 1, "Kz •".
    return titles[frame % titles.size()];
}

Result<Class> Controller::runtime_class() {
    Class c = appkit::cls(controller_class_name);
    if (c == nullptr) {
        auto built = ControllerClass::build();
        if (!built) return fail(std::move(built.error()).context("cannot register the controller class"));
        c = *built;
    }
    // Tested apart from registration, so a class that already exists still gets its offset looked
    // up.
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
    // A nil from alloc stays nil through init, so the one check below covers both.
    object = appkit::send<id>(object, "init");
    if (object == nullptr) return fail("cannot create the controller");
    ControllerClass::fields(object) = new Controller(object);
    // Takes over the reference that alloc returned.
    return appkit::Retained<appkit::Object>::adopt(appkit::Object(object));
}

Controller& Controller::of(id object) { return *ControllerClass::fields(object); }

// The field is emptied first, so anything that runs during the close already finds no window
// there.
void Controller::close_ordered_out(appkit::Retained<appkit::Window>& field) {
    // The local reference keeps the window alive until it is closed.
    const auto window = std::exchange(field, {});
    if (!window) return;
    window->order_out(nullptr);
    window->close();
}

void Controller::close_only(appkit::Retained<appkit::Window>& field) {
    const auto window = std::exchange(field, {});
    if (window) window->close();
}

void Controller::bring_forward(appkit::Window window) {
    window.make_key_and_order_front(nullptr);
    // Key status alone does not bring an inactive application to the front.
    appkit::Application::shared().activate_ignoring_other_apps(true);
}

void Controller::close_all_windows() {
    // Pointers to the fields, so the helpers empty the members themselves and not copies.
    for (auto* field : {&launch_window, &result_window, &about_window}) close_ordered_out(*field);
    for (auto* field : {&statistics_window, &settings_window}) close_only(*field);
    launch_image_view.reset();
}

}  // namespace kuzo::tray
