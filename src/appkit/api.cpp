/*
 * Turns the list in api.def into run-time tables and looks messages up in them. Each table defines
 * the macros for its own kind of entry, includes the list, and then includes api_undef.def so that
 * the next table can give the macros another meaning. The public functions hand out views of these
 * tables, and find_message searches the message table by class, selector and side. plain_types
 * brings a method type string into the form that the table's types use.
 */
#include "appkit/api.hpp"

#include <cctype>
#include <cstring>
#include <vector>

namespace kuzo::appkit {

// start_platform runs before the lookup, so a class message sent as the first use of the platform
// still goes through it.
Class message_class(const char* class_name) {
    start_platform();
    return cls(class_name);
}

namespace api {

namespace {

// Built on first use and kept, since the entries own type strings that are computed at run time.
// The table is not changed afterwards, so pointers and spans into it stay valid.
const std::vector<MessageEntry>& message_table() {
    static const std::vector<MessageEntry> table = [] {
        std::vector<MessageEntry> out;
// The empty last member marks a message that is not Apple-only; the Apple variants below put their
// macOS version there.
#define KUZO_MESSAGE(name, cls, selector, ...) out.push_back({#cls, selector, false, method_types<__VA_ARGS__>(), {}});
#define KUZO_CLASS_MESSAGE(name, cls, selector, ...) \
    out.push_back({#cls, selector, true, method_types<__VA_ARGS__>(), {}});
#define KUZO_APPLE_MESSAGE(name, cls, selector, major, minor, ...) \
    out.push_back({#cls, selector, false, method_types<__VA_ARGS__>(), MacosVersion{major, minor}});
#define KUZO_APPLE_CLASS_MESSAGE(name, cls, selector, major, minor, ...) \
    out.push_back({#cls, selector, true, method_types<__VA_ARGS__>(), MacosVersion{major, minor}});
#include "appkit/api.def"
#include "appkit/api_undef.def"
        return out;
    }();
    return table;
}

#define KUZO_CLASS(name) ClassEntry{#name, std::nullopt},
#define KUZO_APPLE_CLASS(name, major, minor) ClassEntry{#name, MacosVersion{major, minor}},
const ClassEntry class_table[] = {
#include "appkit/api.def"
};
#include "appkit/api_undef.def"

// Keeps both platforms' values whatever the build, where the header's constants take just one. The
// cast to double lets constants of different types share a table.
#define KUZO_CONSTANT(group, name, type, apple_value, gnustep_value, header_name) \
    ConstantEntry{#group, #name, #header_name, static_cast<double>(apple_value), static_cast<double>(gnustep_value)},
const ConstantEntry constant_table[] = {
#include "appkit/api.def"
};
#include "appkit/api_undef.def"

#define KUZO_STRING_CONSTANT(name, value, header_name) StringConstantEntry{#name, value, #header_name},
const StringConstantEntry string_constant_table[] = {
#include "appkit/api.def"
};
#include "appkit/api_undef.def"

}  // namespace

std::span<const ClassEntry> classes() { return class_table; }
std::span<const MessageEntry> messages() { return message_table(); }
std::span<const ConstantEntry> constants() { return constant_table; }
std::span<const StringConstantEntry> string_constants() { return string_constant_table; }

// The class itself is tried first and then the ancestors in the order given, so the nearest
// declaration wins. An instance message does not match a class message with the same selector.
const MessageEntry* find_message(const char* class_name, std::span<const std::string> ancestors, const char* selector,
                                 bool class_side) {
    const auto on = [&](const char* name) -> const MessageEntry* {
        for (const MessageEntry& entry : message_table()) {
            if (entry.class_side == class_side && std::strcmp(entry.class_name, name) == 0 &&
                std::strcmp(entry.selector, selector) == 0) {
                return &entry;
            }
        }
        return nullptr;
    };
    if (const MessageEntry* found = on(class_name)) return found;
    for (const std::string& ancestor : ancestors) {
        if (const MessageEntry* found = on(ancestor.c_str())) return found;
    }
    return nullptr;
}

std::string plain_types(std::string_view types) {
    std::string out;
    bool in_struct_name = false;
    for (const char c : types) {
        // A struct's name is copied untouched up to its "=", or the R in CGRect would be dropped
        // as a qualifier. "v48@0:8{CGRect={CGPoint=dd}{CGSize=dd}}16" becomes
        // "v@:{CGRect={CGPoint=dd}{CGSize=dd}}"; each nested "{" starts a name again.
        if (in_struct_name) {
            out += c;
            in_struct_name = c != '=';
            continue;
        }
        // The cast matters where char is signed: isdigit is undefined for negative values.
        if (std::isdigit(static_cast<unsigned char>(c)) != 0) continue;
        // Type qualifiers (const, in, inout, out, bycopy, byref, oneway); no type code uses these letters.
        if (std::strchr("rnNoORV", c) != nullptr) continue;
        out += c;
        in_struct_name = c == '{';
    }
    return out;
}

std::string describe(const MessageEntry& entry) {
    return std::string(entry.class_side ? "+[" : "-[") + entry.class_name + " " + entry.selector + "]";
}

}  // namespace api

}  // namespace kuzo::appkit
