#pragma once

// The list's constants as the platform's headers define them (constants.m).

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct KuzoHeaderValue {
    const char* header_name;
    double value;
};

const struct KuzoHeaderValue* kuzo_header_values(size_t* count);
// The string constant's text, or NULL when the list has no such constant.
const char* kuzo_header_string(const char* header_name);

#ifdef __cplusplus
}
#endif
