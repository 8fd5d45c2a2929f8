// The list's constants as the platform's own headers define them, read by the
// conformance test. Compiled as Objective-C against GNUstep's headers.

#import <AppKit/AppKit.h>

#include <stddef.h>
#include <string.h>

#include "conformance/header_values.h"

#define KUZO_CONSTANT(group, name, type, apple_value, gnustep_value, header_name) {#header_name, (double)(header_name)},
static const struct KuzoHeaderValue values[] = {
#include "appkit/api.def"
};
#include "appkit/api_undef.def"

const struct KuzoHeaderValue* kuzo_header_values(size_t* count) {
    *count = sizeof values / sizeof values[0];
    return values;
}

const char* kuzo_header_string(const char* header_name) {
#define KUZO_STRING_CONSTANT(name, value, header_name_) \
    if (strcmp(header_name, #header_name_) == 0) return [header_name_ UTF8String];
#include "appkit/api.def"
#include "appkit/api_undef.def"
    return NULL;
}
