// The stand-in classes: registered in GNU's object runtime under the names
// the app sends to, each method a plain function over the object's State.
// Each family of classes lives in its own file; this one holds the world,
// the helpers they share, and installation.

#include <objc/message.h>
#include <objc/runtime.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "appkit/api.hpp"
#include "appkit/runtime.hpp"
#include "appkit/standin/classes.hpp"

namespace kuzo::appkit::standin {

namespace {

// ---- the forwarding trap ----------------------------------------------------------------------

IMP forwarding_trap(id, SEL selector) {
    // The receiver comes from the record that lookup and lookup_from leave on this thread.
    id receiver = detail::last_lookup_receiver();
    std::string text;
    if (receiver == nullptr) {
        // No lookup has been recorded on this thread, so only the selector can be named.
        text = "-[? " + selector_name(selector) + "]";
    } else if (class_isMetaClass(object_getClass(receiver))) {
        text =
            "+[" + std::string(class_getName(reinterpret_cast<Class>(receiver))) + " " + selector_name(selector) + "]";
    } else {
        text = "-[" + class_name(receiver) + " " + selector_name(selector) + "]";
    }
    std::fprintf(stderr, "%s: no such method in the stand-in\n", text.c_str());
    std::fflush(stderr);
    // No implementation is ever returned, so a message to a missing method stops the process while
    // it is being looked up.
    std::abort();
}

}  // namespace

// ---- helpers shared by the class families (classes.hpp) ------------------------------------

std::unordered_map<Class, std::function<State*()>>& factories() {
    // Allocated once and never destroyed, so it stays usable while static objects are torn down at
    // exit.
    static auto* map = new std::unordered_map<Class, std::function<State*()>>();
    return *map;
}

// Walks from c up to the root and uses the first factory found, so a subclass without its own
// entry gets its nearest ancestor's kind of state. A class with no entry on the whole path gets a
// plain State.
State* make_state(Class c) {
    for (Class k = c; k != nullptr; k = class_getSuperclass(k)) {
        auto found = factories().find(k);
        if (found != factories().end()) {
            return found->second();
        }
    }
    return new State();
}

// An object that has no ColorState gives nullopt, so callers can tell that from any real colour.
std::optional<Rgba> color_value(id color) {
    if (auto* c = state_as<ColorState>(color)) {
        return c->value.rgba;
    }
    return std::nullopt;
}

// Counts the UTF-16 units of well-formed UTF-8 without converting it. Continuation bytes add
// nothing, and a lead byte from 0xF0 up adds two, for a surrogate pair. The bytes 61 C3 A9 F0 9F
// 98 80 give 1 + 1 + 2 = 4.
std::size_t utf16_length(const std::string& text) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) == 0x80) {
            continue;
        }
        units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

// Reads a leading decimal number and ignores what follows: "  42px" gives 42, and text without a
// number at the start gives 0. strtoll clamps a value out of range to the nearest limit of long
// long.
NSInteger parse_integer(const std::string& text) {
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t' || *p == '\n') {
        ++p;
    }
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(p, &end, 10);
    if (end == p) {
        return 0;
    }
    return static_cast<NSInteger>(value);
}

// Fits ClassBuilder::MethodRule: an empty result accepts the method, and other text is the reason
// that finish() reports.
std::string listed_method(const std::string& class_name, Class superclass, bool class_side, const char* selector,
                          const char* types) {
    std::vector<std::string> ancestors;
    // Nearest ancestor first; the names are passed on so that the search can take the superclasses
    // into account.
    for (Class c = superclass; c != nullptr; c = class_getSuperclass(c)) ancestors.emplace_back(class_getName(c));
    const std::string what = std::string(class_side ? "+[" : "-[") + class_name + " " + selector + "]";
    const api::MessageEntry* entry = api::find_message(class_name.c_str(), ancestors, selector, class_side);
    if (entry == nullptr) {
        return "the stand-in may not answer " + what + ": it is on neither list of appkit/api.def";
    }
    // Both strings go through plain_types, so details it removes do not count as a mismatch.
    if (api::plain_types(types) != api::plain_types(entry->types)) {
        return "the stand-in's " + what + " has the types " + api::plain_types(types) + ", appkit/api.def gives " +
               api::describe(*entry) + " the types " + api::plain_types(entry->types);
    }
    return {};
}

void require_listed_class(const char* name) {
    for (const api::ClassEntry& entry : api::classes()) {
        // The string_view makes this compare the text and not the two pointers.
        if (std::string_view(entry.name) == name) return;
    }
    fail_hard(std::string("the stand-in may not define the class ") + name +
              ": it is on neither list of appkit/api.def");
}

// For superclasses that must exist already: a wrong registration order stops the process here,
// with the class named, and does not yield a null superclass.
Class standin_class(const char* name) {
    Class found = objc_getClass(name);
    if (found == nullptr) {
        fail_hard(std::string("stand-in class ") + name + " is registered after its subclasses");
    }
    return found;
}

// ---- shared helpers (world.hpp) ----------------------------------------------------------

World& world() {
    // Never destroyed: objects may still be released while the process exits.
    static World* the_world = new World();
    return *the_world;
}

State* state_of(id object) {
    if (object == nullptr) {
        return nullptr;
    }
    const auto& live = world().live;
    auto found = live.find(object);
    return found == live.end() ? nullptr : found->second;
}

void wrong_state(id self, SEL selector) {
    fail_hard("-[" + class_name(self) + " " + selector_name(selector) +
              "]: receiver is not a stand-in object of the expected kind");
}

void fail_hard(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    // abort need not flush streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

id autorelease(id object) {
    if (object != nullptr) {
        // The object joins the innermost pool. This relies on at least one pool existing, which is
        // why drain_pool_at never removes the last.
        world().pools.back().push_back(object);
    }
    return object;
}

// Empties and removes pools from the top until depth of them remain. With four pools and depth 2,
// the fourth and third go. With depth 0 the bottom pool is emptied too but stays in place.
void drain_pool_at(std::size_t depth) {
    auto& pools = world().pools;
    while (pools.size() > depth) {
        while (!pools.back().empty()) {
            id object = pools.back().back();
            // Taken off before the release, since releasing can run code that autoreleases more
            // objects. Those land in a pool and are picked up because the loop looks at the back
            // afresh each time.
            pools.back().pop_back();
            send<void>(object, "release");
        }
        if (pools.size() == 1) {
            break;
        }
        pools.pop_back();
    }
}

void drain_all_pools() { drain_pool_at(0); }

ActionPool::ActionPool() {
    auto& pools = world().pools;
    pools.emplace_back();
    // The index of the new pool, which equals the number of pools below it. With one pool present,
    // depth_ becomes 1, and the destructor drains back to one pool, including any left open above
    // this one.
    depth_ = pools.size() - 1;
}

ActionPool::~ActionPool() { drain_pool_at(depth_); }

// An object without a StringState gives an empty string, just as an empty string object does.
std::string string_value(id string_object) {
    if (auto* s = state_as<StringState>(string_object)) {
        return s->text;
    }
    return {};
}

id autoreleased_string(const std::string& text) {
    // The text is passed as a C string, so it ends at the first zero byte.
    id string = send<id, const char*>(send<id>(cls("NSString"), "alloc"), "initWithUTF8String:", text.c_str());
    return autorelease(string);
}

id new_object(const char* class_name) {
    Class c = cls(class_name);
    if (c == nullptr) {
        fail_hard(std::string("stand-in class ") + class_name + " is not registered");
    }
    // The caller owns the reference from alloc and must adopt, release or autorelease it.
    return send<id>(send<id>(c, "alloc"), "init");
}

// Returns false, with nothing sent, if the action or target is null. Objects autoreleased by the
// action are released before this returns.
bool send_action(SEL action, id target, id sender) {
    if (action == nullptr || target == nullptr) {
        return false;
    }
    ActionPool pool;
    send<void, id>(target, action, sender);
    return true;
}

void install() {
    // The initializer of a local static runs once, even when threads race, so later calls skip the
    // whole block.
    static const bool installed = [] {
        if (objc_getClass("NSObject") != nullptr) {
            fail_hard("stand-in: a class named NSObject is already registered");
        }
        // Set before any class is registered, so that an unknown message sent during registration
        // is also reported by name.
        __objc_msg_forward2 = &forwarding_trap;
        // Foundation goes first because the application classes look up NSObject as their
        // superclass.
        register_foundation_classes();
        register_application_classes();
        register_menu_classes();
        register_view_classes();
        register_window_classes();
        return true;
    }();
    (void)installed;
}

}  // namespace kuzo::appkit::standin

// Records that GNU's runtime keeps for the life of the process (loaded
// modules, method type strings, selector names) are held where the leak
// checker cannot see them, and fontconfig keeps its parsed configuration.
// Neither library has frame pointers, so only the library can be named.
// Stand-in objects are not hidden by this: the world's table reaches them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libobjc.so\nleak:libfontconfig.so\n"; }
