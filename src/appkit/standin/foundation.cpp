// Foundation objects: the root object, strings, autorelease pools, and the
// value objects views are given (fonts, colours, dictionaries, attributed
// strings, images).

#include <objc/message.h>
#include <objc/runtime.h>

#include <climits>
#include <cstdint>
#include <string>

#include "appkit/runtime.hpp"
#include "appkit/standin/classes.hpp"

// Entry point of the GNU Objective-C runtime through which compiled modules announce themselves.
// It is declared here with C linkage so that the hand-built module below can be passed to it.
extern "C" void __objc_exec_class(void* module);

namespace kuzo::appkit::standin {

namespace {

// ---- NSObject ------------------------------------------------------------------

id obj_alloc(id self, SEL) {
    // As a class method this receives the class itself as self, so a subclass that inherits it
    // gets an instance of its own type.
    Class c = reinterpret_cast<Class>(self);
    id object = class_createInstance(c, 0);
    // The Objective-C object carries no extra bytes of its own; its data is a separate C++ State.
    // The live table ties the two together, and obj_dealloc later uses that entry to free both.
    State* state = make_state(c);
    state->self = object;
    world().live[object] = state;
    return object;
}

// Both steps are sent as messages, so a subclass that replaces alloc or init has its version run.
id obj_new(id self, SEL) { return send<id>(send<id>(self, "alloc"), "init"); }
id obj_init(id self, SEL) { return self; }
id obj_self(id self, SEL) { return self; }

id obj_retain(id self, SEL) {
    // An object without a State has no count to raise and is returned unchanged.
    if (State* state = state_of(self)) {
        ++state->retain_count;
    }
    return self;
}

void obj_release(id self, SEL) {
    State* state = state_of(self);
    if (state == nullptr) {
        return;
    }
    // Testing before the decrement keeps the count from passing below zero. A release sent while
    // dealloc is already running also finds 0 and stops here.
    if (state->retain_count == 0) {
        fail_hard("-[" + class_name(self) + " release]: object released too often");
    }
    if (--state->retain_count == 0) {
        // Sent as a message so that a dealloc defined by a subclass runs. The state may be gone
        // afterwards, so nothing here touches it again.
        send<void>(self, "dealloc");
    }
}

id obj_autorelease(id self, SEL) { return autorelease(self); }

NSUInteger obj_retain_count(id self, SEL) {
    State* state = state_of(self);
    // An object without a State reports the largest count, in keeping with retain and release
    // leaving it alone.
    return state == nullptr ? NSUInteger{ULONG_MAX} : state->retain_count;
}

void obj_dealloc(id self, SEL) {
    auto& live = world().live;
    auto found = live.find(self);
    // An object missing from the live table is not freed here.
    if (found == live.end()) {
        return;
    }
    // The pointer is copied out first because erasing invalidates the iterator. The entry goes
    // before the State is deleted, so code run by its destructor no longer finds this object in
    // the table. Deleting a derived state through State* needs a virtual destructor there.
    State* state = found->second;
    live.erase(found);
    delete state;
    object_dispose(self);
}

Class obj_class(id self, SEL) { return object_getClass(self); }
// Asking a class for its class gives the class itself, whereas object_getClass would return its
// metaclass.
Class class_self(id self, SEL) { return reinterpret_cast<Class>(self); }

BOOL obj_is_kind_of(id self, SEL, Class other) {
    // Starts at the object's own class and climbs to the root, so an NSMutableDictionary counts as
    // an NSDictionary and as an NSObject.
    for (Class k = object_getClass(self); k != nullptr; k = class_getSuperclass(k)) {
        if (k == other) {
            return yes;
        }
    }
    return no;
}

BOOL obj_responds(id self, SEL, SEL selector) { return to_bool(responds_to(self, selector)); }

BOOL obj_conforms(id self, SEL, Protocol* protocol) {
    // The runtime call looks at one class at a time, so the superclasses have to be walked by
    // hand. This is how an instance of a subclass is found to conform to the protocol adopted by
    // NSObject.
    for (Class k = object_getClass(self); k != nullptr; k = class_getSuperclass(k)) {
        if (class_conformsToProtocol(k, protocol)) {
            return yes;
        }
    }
    return no;
}

// Identity is the default; NSString registers a comparison by text in its place.
BOOL obj_is_equal(id self, SEL, id other) { return to_bool(self == other); }
NSUInteger obj_hash(id self, SEL) { return reinterpret_cast<NSUInteger>(self); }

// ---- NSString ------------------------------------------------------------------

id string_with_utf8(id self, SEL, const char* bytes) {
    // Null is answered before anything is allocated, so there is no object to clean up.
    if (bytes == nullptr) {
        return nullptr;
    }
    id fresh = send<id>(self, "alloc");
    return autorelease(send<id, const char*>(fresh, "initWithUTF8String:", bytes));
}

id string_init_utf8(id self, SEL s, const char* bytes) {
    // A failed init gives up the object that alloc returned, so the caller must use the result of
    // init and not the pointer it sent init to.
    if (bytes == nullptr) {
        send<void>(self, "release");
        return nullptr;
    }
    // The assignment copies the characters up to the terminating zero, so the caller's buffer may
    // go away afterwards.
    self_state<StringState>(self, s).text = bytes;
    return self;
}

// The pointer leads into the string's own state and is valid only while that object lives and its
// text is unchanged. A caller that needs it longer must copy it.
const char* string_utf8(id self, SEL s) { return self_state<StringState>(self, s).text.c_str(); }
NSUInteger string_length(id self, SEL s) { return utf16_length(self_state<StringState>(self, s).text); }

BOOL string_equal(id self, SEL s, id other) {
    // Anything that does not yield a StringState compares as unequal instead of failing.
    auto* that = state_as<StringState>(other);
    return to_bool(that != nullptr && that->text == self_state<StringState>(self, s).text);
}

NSInteger string_integer(id self, SEL s) { return parse_integer(self_state<StringState>(self, s).text); }

// ---- NSAutoreleasePool -------------------------------------------------------------

id pool_init(id self, SEL s) {
    auto& pools = world().pools;
    // Pools form a stack, and each pool object remembers the index of its entry: with two already
    // open, the new one gets depth 2.
    pools.emplace_back();
    self_state<PoolState>(self, s).depth = pools.size() - 1;
    return self;
}

void pool_drain(id self, SEL s) {
    // The depth is copied out before dealloc destroys the state that holds it. The entry at depth
    // 0 is not drained here; for that pool only the object itself goes away.
    const std::size_t depth = self_state<PoolState>(self, s).depth;
    if (depth != 0) {
        drain_pool_at(depth);
    }
    send<void>(self, "dealloc");
}

// ---- values --------------------------------------------------------------------------

id font_make(CGFloat size, bool bold) {
    // The result is autoreleased, so a caller that wants the font beyond the current pool must
    // retain it. The colour factory below hands out its objects the same way.
    id font = new_object("NSFont");
    self_state<FontState>(font, nullptr).info = FontInfo{size, bold};
    return autorelease(font);
}
id font_system(id, SEL, CGFloat size) { return font_make(size, false); }
id font_bold_system(id, SEL, CGFloat size) { return font_make(size, true); }
CGFloat font_point_size(id self, SEL s) { return self_state<FontState>(self, s).info.size; }

id color_make(Rgba rgba) {
    id color = new_object("NSColor");
    self_state<ColorState>(color, nullptr).value.rgba = rgba;
    return autorelease(color);
}
id color_calibrated(id, SEL, CGFloat r, CGFloat g, CGFloat b, CGFloat a) { return color_make(Rgba{r, g, b, a}); }
id color_clear(id, SEL) { return color_make(Rgba{0, 0, 0, 0}); }
id color_white(id, SEL) { return color_make(Rgba{1, 1, 1, 1}); }
id color_black(id, SEL) { return color_make(Rgba{0, 0, 0, 1}); }
// The reference points into the colour's state and does not keep the colour alive, so it must not
// be used after the NSColor is gone.
CGColorRef color_cg(id self, SEL s) { return &self_state<ColorState>(self, s).value; }

id dictionary_with(id self, SEL, id value, id key) {
    // Allocating through self lets NSMutableDictionary inherit this method and still get a mutable
    // instance.
    id dictionary = send<id>(send<id>(self, "alloc"), "init");
    auto& state = self_state<DictionaryState>(dictionary, nullptr);
    // The key is reduced to its text, and the key object itself is not kept.
    state.entries.emplace_back(string_value(key), hold(value));
    return autorelease(dictionary);
}

id dictionary_object_for(id self, SEL s, id key) {
    // Lookup compares text in a linear scan, so two separate string objects with the same
    // characters find the same entry. The value is returned without an extra retain.
    const std::string wanted = string_value(key);
    for (const auto& [name, value] : self_state<DictionaryState>(self, s).entries) {
        if (name == wanted) {
            return value.raw();
        }
    }
    return nullptr;
}

NSUInteger dictionary_count(id self, SEL s) { return self_state<DictionaryState>(self, s).entries.size(); }

id dictionary_empty(id self, SEL) { return autorelease(send<id>(send<id>(self, "alloc"), "init")); }

void dictionary_set_object(id self, SEL s, id value, id key) {
    auto& entries = self_state<DictionaryState>(self, s).entries;
    const std::string name = string_value(key);
    // An existing name has its value replaced in place, so this method adds no second entry for a
    // name and the order of first insertion is kept.
    for (auto& [existing, held] : entries) {
        if (existing == name) {
            held = hold(value);
            return;
        }
    }
    entries.emplace_back(name, hold(value));
}

id attributed_init(id self, SEL s, id text, id attributes) {
    auto& state = self_state<AttributedStringState>(self, s);
    state.text = string_value(text);
    state.attributes = hold(attributes);
    // Colour and alignment are read out once, here. Changing the dictionary or the paragraph style
    // later does not alter what this string has recorded in those two fields.
    if (attributes != nullptr) {
        auto key = String::make(foreground_color_attribute);
        state.foreground = color_value(send<id, id>(attributes, "objectForKey:", key.raw()));
        auto style_key = String::make(paragraph_style_attribute);
        // Without a paragraph style under that key, the alignment keeps the state's initial value.
        if (auto* style = state_as<ParagraphStyleState>(send<id, id>(attributes, "objectForKey:", style_key.raw()))) {
            state.alignment = style->alignment;
        }
    }
    return self;
}

id image_init_file(id self, SEL s, id path) {
    auto& w = world();
    // Counted before the file is opened, so failed loads are included.
    ++w.image_loads;
    auto& image = self_state<ImageState>(self, s);
    image.info.path = string_value(path);
    cairo_surface_t* surface = cairo_image_surface_create_from_png(image.info.path.c_str());
    // Cairo reports a failed load through the surface's status and not by a null pointer. Even the
    // error surface is destroyed before the object is released and null returned.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        send<void>(self, "release");
        return nullptr;
    }
    // Stored only after the status check, so a failed load does not leave an error surface in the
    // state. From here the image state holds the reference.
    image.surface = surface;
    image.info.pixel_width = cairo_image_surface_get_width(surface);
    image.info.pixel_height = cairo_image_surface_get_height(surface);
    return self;
}

void image_set_template(id self, SEL s, BOOL flag) { self_state<ImageState>(self, s).info.is_template = flag != no; }
BOOL image_is_template(id self, SEL s) { return to_bool(self_state<ImageState>(self, s).info.is_template); }

NSSize image_size(id self, SEL s) {
    const auto& info = self_state<ImageState>(self, s).info;
    // One pixel counts as one unit, with no scaling: a 64 by 32 pixel file has size 64 by 32.
    return NSSize{static_cast<CGFloat>(info.pixel_width), static_cast<CGFloat>(info.pixel_height)};
}

// GNU's runtime learns protocols only from loaded modules, so the NSObject
// protocol comes in as a module holding one category of NSObject that adopts it.
struct ProtocolRecord {
    // This and the records below are read directly by the runtime, so the order and types of their
    // fields must match its own layout.
    void* class_pointer;  // the protocol version until the runtime takes it
    const char* name;
    void* protocols;
    void* instance_methods;
    void* class_methods;
};
// The array is declared with one element because this list holds one protocol; count must agree
// with what is stored.
struct ProtocolListRecord {
    ProtocolListRecord* next;
    std::size_t count;
    ProtocolRecord* list[1];
};
struct CategoryRecord {
    const char* category_name;
    const char* class_name;
    void* instance_methods;
    void* class_methods;
    ProtocolListRecord* protocols;
};
// Definitions list classes first and categories after them. With a class count of 0, the category
// is therefore at index 0, and the null after it says there are no static instances.
struct SymtabRecord {
    unsigned long selector_count;
    void* selectors;
    unsigned short class_count;
    unsigned short category_count;
    void* definitions[2];  // the category, then the (empty) static instances
};
struct ModuleRecord {
    unsigned long version;
    unsigned long size;
    const char* name;
    SymtabRecord* symtab;
};

// Stored in the place of a class pointer, which the runtime overwrites with the real class once it
// has accepted the protocol.
constexpr std::uintptr_t protocol_version = 2;
// The runtime compares a module's version and size with its own and refuses a mismatch, so this
// must be the value it expects.
constexpr unsigned long module_version = 8;

// These records have static storage and are not const because the runtime writes into them and
// keeps pointers to them after registration.
ProtocolRecord nsobject_protocol{reinterpret_cast<void*>(protocol_version), "NSObject", nullptr, nullptr, nullptr};
ProtocolListRecord nsobject_protocol_list{nullptr, 1, {&nsobject_protocol}};
// Only the protocol list is filled in; the methods of NSObject come from the class builder. The
// class name decides which class receives the protocol.
CategoryRecord nsobject_category{"KuzoStandinProtocols", "NSObject", nullptr, nullptr, &nsobject_protocol_list};
SymtabRecord standin_symtab{0, nullptr, 0, 1, {&nsobject_category, nullptr}};
ModuleRecord standin_module{module_version, sizeof(ModuleRecord), "kuzo-appkit-standin", &standin_symtab};

}  // namespace

void register_foundation_classes() {
    // Registered first because the other classes here name it as their superclass or descend from
    // one that does.
    Class object = define<State>("NSObject", nullptr, [](ClassBuilder& b) {
        // Classes are not reference counted, so the class versions of retain and autorelease
        // return the class and release does nothing.
        b.class_method<id>("alloc", &obj_alloc)
            .class_method<id>("new", &obj_new)
            .class_method<Class>("class", &class_self)
            .class_method<id>("retain", &obj_self)
            .class_method<void>(
                "release", +[](id, SEL) {})
            .class_method<id>("autorelease", &obj_self)
            .method<id>("init", &obj_init)
            .method<id>("self", &obj_self)
            .method<id>("retain", &obj_retain)
            .method<void>("release", &obj_release)
            .method<id>("autorelease", &obj_autorelease)
            .method<NSUInteger>("retainCount", &obj_retain_count)
            .method<void>("dealloc", &obj_dealloc)
            .method<Class>("class", &obj_class)
            .method<BOOL, Class>("isKindOfClass:", &obj_is_kind_of)
            .method<BOOL, SEL>("respondsToSelector:", &obj_responds)
            .method<BOOL, Protocol*>("conformsToProtocol:", &obj_conforms)
            .method<BOOL, id>("isEqual:", &obj_is_equal)
            .method<NSUInteger>("hash", &obj_hash);
    });
    // Runs after NSObject is registered, so the category has a class to attach to. From then on
    // obj_conforms can reach the protocol from classes that descend from NSObject.
    __objc_exec_class(&standin_module);
    // Both equality methods share one function, so isEqual: compares text here too, unlike the
    // version inherited from NSObject.
    define<StringState>("NSString", object, [](ClassBuilder& b) {
        b.class_method<id, const char*>("stringWithUTF8String:", &string_with_utf8)
            .method<id, const char*>("initWithUTF8String:", &string_init_utf8)
            .method<const char*>("UTF8String", &string_utf8)
            .method<NSUInteger>("length", &string_length)
            .method<BOOL, id>("isEqualToString:", &string_equal)
            .method<BOOL, id>("isEqual:", &string_equal)
            .method<NSInteger>("integerValue", &string_integer);
    });
    // Sending release to a pool drains it at once and does not go through the retain count, so it
    // must be sent only once per pool.
    define<PoolState>("NSAutoreleasePool", object, [](ClassBuilder& b) {
        b.method<id>("init", &pool_init).method<void>("drain", &pool_drain).method<void>("release", &pool_drain);
    });
    define<FontState>("NSFont", object, [](ClassBuilder& b) {
        b.class_method<id, CGFloat>("systemFontOfSize:", &font_system)
            .class_method<id, CGFloat>("boldSystemFontOfSize:", &font_bold_system)
            .method<CGFloat>("pointSize", &font_point_size);
    });
    define<ColorState>("NSColor", object, [](ClassBuilder& b) {
        b.class_method<id, CGFloat, CGFloat, CGFloat, CGFloat>("colorWithCalibratedRed:green:blue:alpha:",
                                                               &color_calibrated)
            .class_method<id>("clearColor", &color_clear)
            .class_method<id>("whiteColor", &color_white)
            .class_method<id>("blackColor", &color_black)
            .method<CGColorRef>("CGColor", &color_cg);
    });
    define<DictionaryState>("NSDictionary", object, [](ClassBuilder& b) {
        b.class_method<id, id, id>("dictionaryWithObject:forKey:", &dictionary_with)
            .method<id, id>("objectForKey:", &dictionary_object_for)
            .method<NSUInteger>("count", &dictionary_count);
    });
    Class dictionary = standin_class("NSDictionary");
    // Uses the same state type as its superclass, so the inherited lookup and count work on the
    // entries that setObject:forKey: adds.
    define<DictionaryState>("NSMutableDictionary", dictionary, [](ClassBuilder& b) {
        b.class_method<id>("dictionary", &dictionary_empty)
            .method<void, id, id>("setObject:forKey:", &dictionary_set_object);
    });
    // Has no methods of its own; it serves as the superclass of the mutable style, whose alignment
    // attributed_init reads through the shared state type.
    Class paragraph_style = define<ParagraphStyleState>("NSParagraphStyle", object, [](ClassBuilder&) {});
    define<ParagraphStyleState>("NSMutableParagraphStyle", paragraph_style, [](ClassBuilder& b) {
        b.method<void, NSInteger>("setAlignment:", &set_value<&ParagraphStyleState::alignment>);
    });
    define<AttributedStringState>("NSAttributedString", object, [](ClassBuilder& b) {
        // The initializer copies the text, and the string method makes a new autoreleased string
        // from that copy, so the object passed in is not the one returned.
        b.method<id, id, id>("initWithString:attributes:", &attributed_init)
            .method<id>("string", &get_text<&AttributedStringState::text>);
    });
    define<ImageState>("NSImage", object, [](ClassBuilder& b) {
        b.method<id, id>("initWithContentsOfFile:", &image_init_file)
            .method<void, BOOL>("setTemplate:", &image_set_template)
            .method<BOOL>("isTemplate", &image_is_template)
            .method<NSSize>("size", &image_size);
    });
}

}  // namespace kuzo::appkit::standin
