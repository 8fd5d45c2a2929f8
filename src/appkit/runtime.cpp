/*
 * Wraps the object runtime's C API for message sending and builds classes at run time. The send
 * templates get their implementation from lookup or lookup_from, which first note the receiver in
 * a thread-local so that a failed lookup can still name it. ClassBuilder allocates a class pair,
 * takes ivars, methods and protocols, and hands the class over in finish(). Its null class_ marks
 * a builder that failed to start or has finished, and the adding calls then do nothing. Later
 * failures are kept in failure_, so a call chain needs one check at its end.
 */
#include "appkit/runtime.hpp"

#include <string>
#include <utility>

#if KUZO_APPKIT_STANDIN
#include "appkit/standin/testing.hpp"
#endif

namespace kuzo::appkit {

void start_platform() {
#if KUZO_APPKIT_STANDIN
    standin::install();
#endif
}

SEL sel(const char* name) { return sel_registerName(name); }

std::string selector_name(SEL selector) {
    if (selector == nullptr) {
        return {};
    }
    return sel_getName(selector);
}

Class cls(const char* name) { return reinterpret_cast<Class>(objc_getClass(name)); }

Class class_of(id object) { return object == nullptr ? nullptr : object_getClass(object); }

// For a class object this reads the metaclass, whose name is that of the class itself.
std::string class_name(id object) {
    if (object == nullptr) {
        return "nil";
    }
    return class_getName(object_getClass(object));
}

namespace detail {

namespace {
// One per thread, so a lookup on another thread cannot replace the receiver before the trap reads
// it.
thread_local id looked_up_receiver = nullptr;
}

// Read by the stand-in's forwarding trap, which the runtime calls without
// the receiver.
id last_lookup_receiver() { return looked_up_receiver; }

IMP lookup(id receiver, SEL selector) {
    // Must be set before the lookup, since the trap runs inside it when no method is found.
    looked_up_receiver = receiver;
    return class_getMethodImplementation(object_getClass(receiver), selector);
}

IMP lookup_from(Class start, id receiver, SEL selector) {
    looked_up_receiver = receiver;
    return class_getMethodImplementation(start, selector);
}

}  // namespace detail

bool responds_to(id object, SEL selector) {
    return object != nullptr && class_respondsToSelector(object_getClass(object), selector);
}

ClassBuilder::ClassBuilder(std::string_view name, Class superclass) : name_(name) {
    if (objc_getClass(name_.c_str()) != nullptr) {
        note_failure("class " + name_ + " is already registered");
        return;
    }
    class_ = objc_allocateClassPair(superclass, name_.c_str(), 0);
    if (class_ == nullptr) {
        note_failure("cannot allocate class " + name_);
        return;
    }
    superclass_ = superclass;
    root_ = superclass == nullptr;
    // Done in the constructor so that isa precedes every ivar a caller adds.
    if (root_ && gnu_runtime) {
        // GNU gives a root class made at run time no slot for its class pointer.
        add_ivar("isa", sizeof(Class), alignof(Class), Encoding<Class>::value);
    }
}

ClassBuilder::ClassBuilder(ClassBuilder&& other) noexcept
    : name_(std::move(other.name_)),
      class_(std::exchange(other.class_, nullptr)),
      superclass_(other.superclass_),
      root_(other.root_),
      rule_(other.rule_),
      failure_(std::move(other.failure_)) {}

ClassBuilder::~ClassBuilder() {
    if (class_ != nullptr) {
        objc_disposeClassPair(class_);
    }
}

void ClassBuilder::note_failure(std::string message) {
    if (failure_.empty()) {
        failure_ = std::move(message);
    }
}

ClassBuilder& ClassBuilder::add_ivar(const char* name, std::size_t size, std::size_t alignment, const char* encoding) {
    if (class_ == nullptr) {
        return *this;
    }
    std::uint8_t log2 = 0;
    // The runtime takes the alignment as a power of two: 8 passes 1, 2 and 4 and stops with log2
    // at 3.
    while ((std::size_t{1} << log2) < alignment) {
        ++log2;
    }
    if (!class_addIvar(class_, name, size, log2, encoding)) {
        note_failure("cannot add instance variable " + std::string(name) + " to " + name_);
    }
    return *this;
}

ClassBuilder& ClassBuilder::add_method(bool class_side, const char* selector, IMP imp, const char* types) {
    if (class_ == nullptr) {
        return *this;
    }
    if (rule_ != nullptr) {
        std::string refusal = rule_(name_, superclass_, class_side, selector, types);
        if (!refusal.empty()) {
            note_failure(std::move(refusal));
            return *this;
        }
    }
    // Class methods live in the metaclass, which is the class of the class object.
    Class target = class_side ? object_getClass(as_id(class_)) : class_;
    // This fails if the class itself already has the selector; an inherited method is simply
    // overridden.
    if (!class_addMethod(target, sel(selector), imp, types)) {
        note_failure(std::string("cannot add method ") + (class_side ? "+" : "-") + selector + " to " + name_);
    }
    return *this;
}

ClassBuilder& ClassBuilder::protocol(const char* name) {
    if (class_ == nullptr) {
        return *this;
    }
    Protocol* found = objc_getProtocol(name);
    if (found == nullptr) {
        note_failure("no protocol named " + std::string(name));
    } else if (!class_addProtocol(class_, found)) {
        note_failure("cannot adopt protocol " + std::string(name) + " in " + name_);
    }
    return *this;
}

ClassBuilder& ClassBuilder::method_rule(MethodRule rule) {
    rule_ = rule;
    return *this;
}

Result<Class> ClassBuilder::finish() {
    // A failed builder keeps its pair for the destructor; a second call after success finds class_
    // null and no failure text.
    if (!failure_.empty() || class_ == nullptr) {
        return fail(failure_.empty() ? "class " + name_ + " was already finished" : failure_);
    }
    objc_registerClassPair(class_);
    return std::exchange(class_, nullptr);
}

Result<std::ptrdiff_t> ivar_offset(Class c, const char* name) {
    if (c == nullptr) {
        return fail("no class");
    }
    // The search includes superclasses, so an inherited ivar is found too.
    Ivar ivar = class_getInstanceVariable(c, name);
    if (ivar == nullptr) {
        return fail(std::string("no instance variable ") + name + " in " + class_getName(c));
    }
    return ivar_getOffset(ivar);
}

}  // namespace kuzo::appkit
