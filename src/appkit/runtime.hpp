#pragma once

// Message sending and run-time class building through the object runtime's
// C API. Argument types are always given explicitly at the call:
//
//     send<void, NSInteger>(button, "setTag:", 1);      // 1 goes as NSInteger
//     NSRect r = send<NSRect>(view, "frame");
//
// A message to nil does nothing and returns a zero value, as in Objective-C.

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "appkit/types.hpp"
#include "common/error.hpp"

namespace kuzo::appkit {

// Makes the UI classes available. On Linux this registers the stand-in
// classes (once); on macOS the real ones are always there. Safe to call often.
void start_platform();

SEL sel(const char* name);
std::string selector_name(SEL selector);

// nullptr when no class has that name.
Class cls(const char* name);
Class class_of(id object);
std::string class_name(id object);

inline id as_id(Class c) { return reinterpret_cast<id>(c); }

namespace detail {
// The implementation that `receiver` runs for `selector` (receiver not nil).
IMP lookup(id receiver, SEL selector);
// The implementation found from `start` upwards (for messages to super).
IMP lookup_from(Class start, id receiver, SEL selector);
// The receiver of the latest lookup on this thread.
id last_lookup_receiver();

template <typename R, typename... Args>
R call(IMP imp, id receiver, SEL selector, Args... args) {
    using Fn = R (*)(id, SEL, Args...);
    auto fn = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(imp));
    return fn(receiver, selector, args...);
}
}  // namespace detail

template <typename R, typename... Args>
R send(id receiver, SEL selector, std::type_identity_t<Args>... args) {
    if (receiver == nullptr) {
        if constexpr (std::is_void_v<R>) {
            return;
        } else {
            return R{};
        }
    }
    return detail::call<R, Args...>(detail::lookup(receiver, selector), receiver, selector, args...);
}

template <typename R, typename... Args>
R send(id receiver, const char* selector, std::type_identity_t<Args>... args) {
    return send<R, Args...>(receiver, sel(selector), args...);
}

// Class methods: send<id>(cls("NSColor"), "clearColor").
template <typename R, typename... Args>
R send(Class receiver, SEL selector, std::type_identity_t<Args>... args) {
    return send<R, Args...>(as_id(receiver), selector, args...);
}

template <typename R, typename... Args>
R send(Class receiver, const char* selector, std::type_identity_t<Args>... args) {
    return send<R, Args...>(as_id(receiver), sel(selector), args...);
}

// [super selector...] from a method of class `own_class` (the class that
// defines the calling method, not the receiver's class).
template <typename R, typename... Args>
R send_super(id receiver, Class own_class, SEL selector, std::type_identity_t<Args>... args) {
    if (receiver == nullptr) {
        if constexpr (std::is_void_v<R>) {
            return;
        } else {
            return R{};
        }
    }
    IMP imp = detail::lookup_from(class_getSuperclass(own_class), receiver, selector);
    return detail::call<R, Args...>(imp, receiver, selector, args...);
}

template <typename R, typename... Args>
R send_super(id receiver, Class own_class, const char* selector, std::type_identity_t<Args>... args) {
    return send_super<R, Args...>(receiver, own_class, sel(selector), args...);
}

bool responds_to(id object, SEL selector);

// Builds and registers a class at run time:
//
//     auto built = ClassBuilder("kuzo_cleaner_tray::Controller0.3.0", cls("NSObject"))
//                      .ivar<void*>("state")
//                      .method<void, id>("startPause:", &start_pause)
//                      .protocol("NSObject")
//                      .finish();               // Result<Class>
//
// A root class (superclass nullptr) gets the `isa` slot it needs on GNU.
// The first failure is kept and reported by finish(); an unfinished builder
// disposes of its class pair.
class ClassBuilder {
public:
    ClassBuilder(std::string_view name, Class superclass);
    ClassBuilder(ClassBuilder&& other) noexcept;
    ClassBuilder& operator=(ClassBuilder&&) = delete;
    ClassBuilder(const ClassBuilder&) = delete;
    ClassBuilder& operator=(const ClassBuilder&) = delete;
    ~ClassBuilder();

    template <typename T>
    ClassBuilder& ivar(const char* name) {
        static_assert(std::is_trivially_copyable_v<T>, "ivars hold plain data; keep C++ objects behind a pointer");
        const char* encoding = "?";
        if constexpr (Encodable<T>) {
            encoding = Encoding<T>::value;
        } else if constexpr (std::is_pointer_v<T>) {
            encoding = "^v";
        }
        return add_ivar(name, sizeof(T), alignof(T), encoding);
    }

    template <typename R, typename... Args>
    ClassBuilder& method(const char* selector, R (*fn)(id, SEL, Args...)) {
        return add_method(false, selector, reinterpret_cast<IMP>(reinterpret_cast<void (*)()>(fn)),
                          method_types<R, Args...>());
    }

    template <typename R, typename... Args>
    ClassBuilder& class_method(const char* selector, R (*fn)(id, SEL, Args...)) {
        return add_method(true, selector, reinterpret_cast<IMP>(reinterpret_cast<void (*)()>(fn)),
                          method_types<R, Args...>());
    }

    // Adopts a registered protocol, e.g. "NSObject".
    ClassBuilder& protocol(const char* name);

    // A rule every method added from now on must pass: it gets the class's name, its
    // superclass, whether the method is a class method, the selector and the method's type
    // string, and returns why it refuses the method (empty to accept it). A refused
    // method is not added, and finish() reports the first refusal.
    using MethodRule = std::string (*)(const std::string& class_name, Class superclass, bool class_side,
                                       const char* selector, const char* types);
    ClassBuilder& method_rule(MethodRule rule);

    // Registers the class; it can then be found by name and instantiated.
    Result<Class> finish();

    ClassBuilder& add_ivar(const char* name, std::size_t size, std::size_t alignment, const char* encoding);
    ClassBuilder& add_method(bool class_side, const char* selector, IMP imp, const char* types);

private:
    void note_failure(std::string message);

    std::string name_;
    Class class_ = nullptr;
    Class superclass_ = nullptr;
    bool root_ = false;
    MethodRule rule_ = nullptr;
    std::string failure_;
};

// Byte offset of an instance variable of a registered class.
Result<std::ptrdiff_t> ivar_offset(Class c, const char* name);

// The instance variable at `offset` inside `object`.
template <typename T>
T& ivar_at(id object, std::ptrdiff_t offset) {
    return *reinterpret_cast<T*>(reinterpret_cast<char*>(object) + offset);
}

}  // namespace kuzo::appkit
