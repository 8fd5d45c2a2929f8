#pragma once

// What the stand-in's class families share: the registration helper, the
// accessor templates their methods are made of, and a few conversions.

#include <objc/runtime.h>

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "appkit/runtime.hpp"
#include "appkit/standin/world.hpp"

namespace kuzo::appkit::standin {

// The State factory of each registered class; a class without one uses its superclass's.
std::unordered_map<Class, std::function<State*()>>& factories();
State* make_state(Class c);

// The stand-in answers only what the platform API list (appkit/api.def) names, with the
// types it gives there: a class or method on neither of its lists is refused.
std::string listed_method(const std::string& class_name, Class superclass, bool class_side, const char* selector,
                          const char* types);
void require_listed_class(const char* name);

template <typename S>
Class define(const char* name, Class superclass, const std::function<void(ClassBuilder&)>& fill) {
    require_listed_class(name);
    ClassBuilder builder(name, superclass);
    builder.method_rule(&listed_method);
    fill(builder);
    auto made = builder.finish();
    if (!made) {
        fail_hard("cannot register stand-in class: " + made.error().message());
    }
    factories()[*made] = [] { return new S(); };
    return *made;
}

// A class an earlier family registered.
Class standin_class(const char* name);

// In this order: each family derives from classes of the ones before it.
void register_foundation_classes();
void register_application_classes();
void register_menu_classes();
void register_view_classes();
void register_window_classes();

template <typename T>
struct member_of;
template <typename C, typename V>
struct member_of<V C::*> {
    using owner = C;
    using value = V;
};

template <auto M>
void set_flag(id self, SEL s, BOOL value) {
    self_state<typename member_of<decltype(M)>::owner>(self, s).*M = value != no;
}

template <auto M>
BOOL get_flag(id self, SEL s) {
    return to_bool(self_state<typename member_of<decltype(M)>::owner>(self, s).*M);
}

template <auto M>
void set_value(id self, SEL s, typename member_of<decltype(M)>::value value) {
    self_state<typename member_of<decltype(M)>::owner>(self, s).*M = value;
}

template <auto M>
typename member_of<decltype(M)>::value get_value(id self, SEL s) {
    return self_state<typename member_of<decltype(M)>::owner>(self, s).*M;
}

template <auto M>
void set_text(id self, SEL s, id text) {
    self_state<typename member_of<decltype(M)>::owner>(self, s).*M = string_value(text);
}

template <auto M>
id get_text(id self, SEL s) {
    return autoreleased_string(self_state<typename member_of<decltype(M)>::owner>(self, s).*M);
}

std::optional<Rgba> color_value(id color);

template <auto M>
void set_color(id self, SEL s, id color) {
    self_state<typename member_of<decltype(M)>::owner>(self, s).*M = color_value(color);
}

std::size_t utf16_length(const std::string& text);
// NSString's integerValue: leading blanks, optional sign, digits; 0 otherwise.
NSInteger parse_integer(const std::string& text);

// Shared by views and windows (a content view leaves its superview).
void view_remove_from_superview(id self, SEL s);
void view_add_subview(id self, SEL s, id child);

}  // namespace kuzo::appkit::standin
