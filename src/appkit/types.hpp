#pragma once

// Runtime type names and their type encodings. Everything that differs
// between Apple's object runtime and GNU's is kept in this one header.

#include <objc/message.h>
#include <objc/runtime.h>

#include <cstdint>
#include <string>

#include "appkit/geometry.hpp"

// Who answers the messages: Apple's AppKit on macOS; off Apple, GNUstep when the
// build asks for it (KUZO_APPKIT_GNUSTEP), else our own stand-in classes
// (src/appkit/standin). GNUstep and the stand-in both run on GNU's runtime.
#if defined(__APPLE__)
#undef KUZO_APPKIT_GNUSTEP
#define KUZO_APPKIT_GNUSTEP 0
#define KUZO_APPKIT_STANDIN 0
#elif defined(KUZO_APPKIT_GNUSTEP) && KUZO_APPKIT_GNUSTEP
#define KUZO_APPKIT_STANDIN 0
#else
#undef KUZO_APPKIT_GNUSTEP
#define KUZO_APPKIT_GNUSTEP 0
#define KUZO_APPKIT_STANDIN 1
#endif

namespace kuzo::appkit {

using ::BOOL;
using ::Class;
using ::id;
using ::IMP;
using ::SEL;

using NSInteger = long;
using NSUInteger = unsigned long;
using NSEventMask = unsigned long long;
using NSTimeInterval = double;

// Enumerations that GNUstep declares as C enums (4 bytes) and Apple as NSUInteger, and
// sendActionOn:'s mask, an NSEventMask on Apple and an NSInteger in GNUstep.
#if defined(__APPLE__)
using NSBezelStyle = NSUInteger;
using NSButtonType = NSUInteger;
using NSBitmapImageFileType = NSUInteger;
using NSBoxType = NSUInteger;
using NSSendActionMask = NSEventMask;
#else
using NSBezelStyle = unsigned int;
using NSButtonType = unsigned int;
using NSBitmapImageFileType = unsigned int;
using NSBoxType = unsigned int;
using NSSendActionMask = NSInteger;
#endif

// NSTextAlignmentCenter: Apple silicon takes iOS's numbering, Intel keeps the old one.
#if defined(__APPLE__) && defined(__aarch64__)
inline constexpr NSInteger apple_text_alignment_center = 1;
#else
inline constexpr NSInteger apple_text_alignment_center = 2;
#endif

// Core Graphics colour handle as layers take it; opaque to us.
struct CGColor;
using CGColorRef = CGColor*;

inline constexpr BOOL yes = 1;
inline constexpr BOOL no = 0;
#if defined(__APPLE__)
inline constexpr bool gnu_runtime = false;
#else
inline constexpr bool gnu_runtime = true;
#endif

inline constexpr BOOL to_bool(bool value) { return value ? yes : no; }

// Type encoding of one argument or return type.
template <typename T>
struct Encoding;

#define KUZO_APPKIT_ENCODING(type, text)           \
    template <>                                    \
    struct Encoding<type> {                        \
        static constexpr const char* value = text; \
    }

KUZO_APPKIT_ENCODING(void, "v");
KUZO_APPKIT_ENCODING(id, "@");
KUZO_APPKIT_ENCODING(Class, "#");
KUZO_APPKIT_ENCODING(SEL, ":");
KUZO_APPKIT_ENCODING(double, "d");
KUZO_APPKIT_ENCODING(float, "f");
KUZO_APPKIT_ENCODING(int, "i");
KUZO_APPKIT_ENCODING(unsigned int, "I");
KUZO_APPKIT_ENCODING(long long, "q");
KUZO_APPKIT_ENCODING(unsigned long long, "Q");
KUZO_APPKIT_ENCODING(const char*, "*");
KUZO_APPKIT_ENCODING(void*, "^v");
KUZO_APPKIT_ENCODING(CGColorRef, "^{CGColor=}");
#if defined(__APPLE__)
KUZO_APPKIT_ENCODING(NSPoint, "{CGPoint=dd}");
KUZO_APPKIT_ENCODING(NSSize, "{CGSize=dd}");
KUZO_APPKIT_ENCODING(NSRect, "{CGRect={CGPoint=dd}{CGSize=dd}}");
KUZO_APPKIT_ENCODING(long, "q");
KUZO_APPKIT_ENCODING(unsigned long, "Q");
#if defined(OBJC_BOOL_IS_BOOL) && OBJC_BOOL_IS_BOOL
KUZO_APPKIT_ENCODING(bool, "B");
#else
KUZO_APPKIT_ENCODING(signed char, "c");
#endif
#else
// As GNUstep's methods are encoded (gcc writes a 64-bit long as "q").
KUZO_APPKIT_ENCODING(NSPoint, "{_NSPoint=dd}");
KUZO_APPKIT_ENCODING(NSSize, "{_NSSize=dd}");
KUZO_APPKIT_ENCODING(NSRect, "{_NSRect={_NSPoint=dd}{_NSSize=dd}}");
KUZO_APPKIT_ENCODING(long, "q");
KUZO_APPKIT_ENCODING(unsigned long, "Q");
KUZO_APPKIT_ENCODING(unsigned char, "C");  // GNU's BOOL
#endif

#undef KUZO_APPKIT_ENCODING

template <typename T>
concept Encodable = requires { Encoding<T>::value; };

// "v@:@" for void (id, SEL, id): the method type string of class_addMethod.
template <typename R, typename... Args>
const char* method_types() {
    static const std::string text = [] {
        std::string out = Encoding<R>::value;
        out += "@:";
        ((out += Encoding<Args>::value), ...);
        return out;
    }();
    return text.c_str();
}

}  // namespace kuzo::appkit
