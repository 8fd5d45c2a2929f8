#pragma once

// The platform API the project uses, declared once in api.def: each message as a
// typed constant that the wrappers send, each constant as a value, and the whole
// list as a table for the conformance check and the stand-in.
//
//     send(view, api::view_set_frame, rect);          // types from the list
//     send(api::color_clear);                          // class messages need no receiver
//     if (!send_if_answered(view, api::view_set_wants_layer, yes)) { ...fall back... }
//
// A message GNUstep lacks (APPLE in the list) has a type of its own that plain
// send does not take: it can only be sent where the receiver answers it.

#include <optional>
#include <span>
#include <string>
#include <type_traits>

#include "appkit/runtime.hpp"
#include "appkit/types.hpp"

namespace kuzo::appkit {

struct MacosVersion {
    int major = 0;
    int minor = 0;
    bool operator==(const MacosVersion&) const = default;
};

template <typename R, typename... Args>
struct Message {
    const char* class_name;
    const char* selector;
    bool class_side;
};

// A message of the Apple-only list; `since` is the macOS version that introduced it.
template <typename R, typename... Args>
struct AppleOnlyMessage {
    Message<R, Args...> message;
    MacosVersion since;
};

namespace api {

#define KUZO_MESSAGE(name, cls, selector, ...) inline constexpr Message<__VA_ARGS__> name{#cls, selector, false};
#define KUZO_CLASS_MESSAGE(name, cls, selector, ...) inline constexpr Message<__VA_ARGS__> name{#cls, selector, true};
#define KUZO_APPLE_MESSAGE(name, cls, selector, major, minor, ...) \
    inline constexpr AppleOnlyMessage<__VA_ARGS__> name{{#cls, selector, false}, {major, minor}};
#define KUZO_APPLE_CLASS_MESSAGE(name, cls, selector, major, minor, ...) \
    inline constexpr AppleOnlyMessage<__VA_ARGS__> name{{#cls, selector, true}, {major, minor}};
#include "appkit/api.def"
#include "appkit/api_undef.def"

}  // namespace api

// The constants, in namespaces of their group (style_mask::titled, control_state::on, ...),
// and the string constants by name.
#if defined(__APPLE__)
#define KUZO_CONSTANT(group, name, type, apple_value, gnustep_value, header_name) \
    namespace group {                                                             \
    inline constexpr type name = apple_value;                                     \
    }
#else
#define KUZO_CONSTANT(group, name, type, apple_value, gnustep_value, header_name) \
    namespace group {                                                             \
    inline constexpr type name = gnustep_value;                                   \
    }
#endif
#define KUZO_STRING_CONSTANT(name, value, header_name) inline constexpr const char* name = value;
#include "appkit/api.def"
#include "appkit/api_undef.def"

// ---- sending ---------------------------------------------------------------------

// The class a class message goes to; nullptr when it is not registered.
Class message_class(const char* class_name);

template <typename R, typename... Args>
R send(id receiver, const Message<R, Args...>& message, std::type_identity_t<Args>... args) {
    return send<R, Args...>(receiver, sel(message.selector), args...);
}

// A class message to a class of our own (a subclass of the message's class).
template <typename R, typename... Args>
R send(Class receiver, const Message<R, Args...>& message, std::type_identity_t<Args>... args) {
    return send<R, Args...>(as_id(receiver), sel(message.selector), args...);
}

template <typename R, typename... Args>
R send(const Message<R, Args...>& message, std::type_identity_t<Args>... args) {
    return send<R, Args...>(as_id(message_class(message.class_name)), sel(message.selector), args...);
}

template <typename R, typename... Args>
R send_super(id receiver, Class own_class, const Message<R, Args...>& message, std::type_identity_t<Args>... args) {
    return send_super<R, Args...>(receiver, own_class, sel(message.selector), args...);
}

// Sends an Apple-only message when the receiver answers it. For a message that returns
// nothing: whether it was sent; otherwise its result, or nullopt when it was not sent.
template <typename R, typename... Args>
auto send_if_answered(id receiver, const AppleOnlyMessage<R, Args...>& message, std::type_identity_t<Args>... args)
    -> std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> {
    const SEL selector = sel(message.message.selector);
    if (!responds_to(receiver, selector)) {
        if constexpr (std::is_void_v<R>) {
            return false;
        } else {
            return std::nullopt;
        }
    }
    if constexpr (std::is_void_v<R>) {
        send<R, Args...>(receiver, selector, args...);
        return true;
    } else {
        return send<R, Args...>(receiver, selector, args...);
    }
}

// The same for a class message: sent when the class exists and answers it.
template <typename R, typename... Args>
auto send_if_answered(const AppleOnlyMessage<R, Args...>& message, std::type_identity_t<Args>... args) {
    return send_if_answered<R, Args...>(as_id(message_class(message.message.class_name)), message, args...);
}

// ---- the list as a table ------------------------------------------------------------

namespace api {

struct ClassEntry {
    const char* name;
    std::optional<MacosVersion> apple_only;
};

struct MessageEntry {
    const char* class_name;
    const char* selector;
    bool class_side;
    // The method type string as the runtime writes it here, without offsets: "v@:d".
    std::string types;
    std::optional<MacosVersion> apple_only;
};

struct ConstantEntry {
    const char* group;
    const char* name;
    const char* header_name;
    double apple_value;
    double gnustep_value;
};

struct StringConstantEntry {
    const char* name;
    const char* value;
    const char* header_name;
};

std::span<const ClassEntry> classes();
std::span<const MessageEntry> messages();
std::span<const ConstantEntry> constants();
std::span<const StringConstantEntry> string_constants();

// The entry for this selector on `class_name` or the nearest of `ancestors` (the
// superclass first), or nullptr when neither list has it.
const MessageEntry* find_message(const char* class_name, std::span<const std::string> ancestors, const char* selector,
                                 bool class_side);

// A method type string without its offsets and qualifiers ("r*16@0:8" becomes "*@:").
std::string plain_types(std::string_view types);

// "-[NSView setFrame:]", "+[NSColor clearColor]".
std::string describe(const MessageEntry& entry);

}  // namespace api

}  // namespace kuzo::appkit
