#pragma once

// Geometry and colour values passed to and from the UI objects. CGFloat is
// double on every platform we build for, so these match the platform's
// structs field for field.

namespace kuzo::appkit {

using CGFloat = double;

struct NSPoint {
    CGFloat x = 0.0;
    CGFloat y = 0.0;
    bool operator==(const NSPoint&) const = default;
};

struct NSSize {
    CGFloat width = 0.0;
    CGFloat height = 0.0;
    bool operator==(const NSSize&) const = default;
};

// Origin at the bottom left, in points.
struct NSRect {
    NSPoint origin;
    NSSize size;
    bool operator==(const NSRect&) const = default;
};

constexpr NSRect make_rect(CGFloat x, CGFloat y, CGFloat width, CGFloat height) {
    return NSRect{NSPoint{x, y}, NSSize{width, height}};
}

// A calibrated RGBA colour, each component 0..1.
struct Rgba {
    CGFloat red = 0.0;
    CGFloat green = 0.0;
    CGFloat blue = 0.0;
    CGFloat alpha = 1.0;
    bool operator==(const Rgba&) const = default;
};

}  // namespace kuzo::appkit
