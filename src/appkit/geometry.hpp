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

// The origin that moves `frame` as little as needed to lie inside `bounds`; a frame
// larger than the bounds keeps its top left corner inside them.
constexpr NSPoint keep_inside(NSRect frame, NSRect bounds) {
    CGFloat x = frame.origin.x;
    if (x + frame.size.width > bounds.origin.x + bounds.size.width) {
        x = bounds.origin.x + bounds.size.width - frame.size.width;
    }
    if (x < bounds.origin.x) x = bounds.origin.x;
    CGFloat y = frame.origin.y;
    if (y < bounds.origin.y) y = bounds.origin.y;
    if (y + frame.size.height > bounds.origin.y + bounds.size.height) {
        y = bounds.origin.y + bounds.size.height - frame.size.height;
    }
    return {x, y};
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
