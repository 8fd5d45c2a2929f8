// The text form of a window's view tree and of a menu: what the preview tool
// writes beside each picture, so a change shows up in a plain diff.

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "appkit/standin/testing.hpp"
#include "appkit/standin/world.hpp"

namespace kuzo::appkit::standin {

namespace {

// Up to three decimals, trailing zeros dropped: 9.5, 20, 0.985.
std::string number(double value) {
    // The sign printf gives a NaN can vary, so one fixed spelling keeps the dump stable.
    if (std::isnan(value)) {
        return "nan";
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f", value);
    std::string text = buffer;
    // A finite value still has its decimal point here, so stripping zeros stops at it and cannot
    // eat into the whole part: 20 goes "20.000", "20.", then "20" once the point is dropped below,
    // while 0.985 keeps all its digits.
    while (!text.empty() && text.back() == '0') {
        text.pop_back();
    }
    if (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    // Small negative values round to a signed zero: -0.0001 becomes "-0.000", then "-0", and is
    // written as "0" so it does not differ from a true zero.
    return text == "-0" ? "0" : text;
}

// Appends the parts in order. GCC 12 at -O2 warns falsely (-Wrestrict) on "text" + std::string,
// so texts here are appended, never added.
void append(std::string& out, std::initializer_list<std::string_view> parts) {
    // The views may point into temporary strings made in the caller's braces; those live until the
    // whole call expression ends, so they are still valid here. A part must not be stored for
    // later.
    for (const std::string_view part : parts) out += part;
}

// "name(a, b, ...)".
std::string numbers(std::string_view name, std::initializer_list<double> values) {
    std::string text(name);
    text += '(';
    for (const double v : values) {
        // Only the first value sees the opening bracket as the last character, so it alone gets no
        // comma before it.
        if (text.back() != '(') text += ", ";
        text += number(v);
    }
    text += ')';
    return text;
}

std::string rgba(const Rgba& c) { return numbers("rgba", {c.red, c.green, c.blue, c.alpha}); }

// With an empty name only the bracketed list is left, in the order x, y, width, height: "(0, 0,
// 20, 9.5)".
std::string rect(const NSRect& r) { return numbers("", {r.origin.x, r.origin.y, r.size.width, r.size.height}); }

// A JSON string literal; UTF-8 passes through unchanged.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char ch : text) {
        // Plain char may be signed, and then the bytes of a multi-byte UTF-8 character would be
        // negative and pass the control character test below. As unsigned they are 0x80 or more
        // and are copied as they are.
        const auto byte = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (byte < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", byte);
                    out += buffer;
                } else {
                    out += ch;
                }
        }
    }
    return out + "\"";
}

std::string state_name(NSInteger state) {
    if (state == control_state::on) {
        return "on";
    }
    // Any value that is neither on nor off is written as mixed.
    return state == control_state::off ? "off" : "mixed";
}

std::string file_name(const std::string& path) {
    const auto slash = path.find_last_of('/');
    // Dropping the directory keeps the dump the same wherever the images are stored:
    // "icons/app.png" gives "app.png". A path without a slash is returned whole.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string font(const std::optional<FontInfo>& f) {
    // An absent font gives empty text, so callers append the result without testing first. The
    // helpers for layers and actions work the same way and bring their own leading space.
    if (!f) {
        return {};
    }
    std::string text;
    append(text, {" font ", number(f->size), f->bold ? " bold" : ""});
    return text;
}

std::string layer(const ViewInfo& v) {
    if (!v.layer) {
        return {};
    }
    const LayerInfo& l = *v.layer;
    std::string out = " layer";
    if (l.background) {
        append(out, {" background ", rgba(*l.background)});
    }
    // Either a width or a colour is enough to report the border, so a colour with zero width still
    // appears, as " border 0 rgba(...)".
    if (l.border_width > 0.0 || l.border_color) {
        append(out, {" border ", number(l.border_width)});
        if (l.border_color) {
            append(out, {" ", rgba(*l.border_color)});
        }
    }
    if (l.corner_radius > 0.0) {
        append(out, {" radius ", number(l.corner_radius)});
    }
    if (l.masks_to_bounds) {
        out += " masks";
    }
    return out;
}

std::string action(const ViewInfo& v) { return v.action.empty() ? std::string() : " action " + v.action; }

std::string line(const ViewInfo& v) {
    std::string out;
    // Each optional piece below starts with its own space, so a missing one leaves no gap and the
    // order of the pieces stays fixed.
    append(out, {v.class_name, " ", rect(v.frame)});
    switch (v.kind) {
        case ViewKind::text_field:
            append(out, {" ", quoted(v.text), font(v.font)});
            if (v.text_color) {
                append(out, {" color ", rgba(*v.text_color)});
            }
            // A background colour that is set but not drawn is left out.
            if (v.draws_background && v.background_color) {
                append(out, {" background ", rgba(*v.background_color)});
            }
            // For a field that is not a label the tag is written even when it is 0; a label shows
            // its tag only when one was set.
            if (!v.is_label) {
                append(out, {" field tag ", std::to_string(v.tag)});
            } else if (v.tag != 0) {
                append(out, {" tag ", std::to_string(v.tag)});
            }
            if (v.bezeled) {
                out += " bezeled";
            }
            out += action(v);
            break;
        case ViewKind::button:
        case ViewKind::status_bar_button: {
            // An attributed title, even an empty one, takes the place of the plain text.
            append(out, {" ", quoted(v.attributed_title.value_or(v.text)), font(v.font)});
            if (v.attributed_title_color) {
                append(out, {" color ", rgba(*v.attributed_title_color)});
            }
            if (v.button_type == button_type::check_box) {
                append(out, {" checkbox state ", state_name(v.state), " tag ", std::to_string(v.tag)});
            } else {
                append(out, {" state ", state_name(v.state)});
            }
            out += action(v);
            if (!v.key_equivalent.empty()) {
                append(out, {" key ", quoted(v.key_equivalent)});
            }
            if (v.content_tint) {
                append(out, {" tint ", rgba(*v.content_tint)});
            }
            if (!v.image_path.empty()) {
                append(out, {" image ", file_name(v.image_path)});
            }
            break;
        }
        case ViewKind::image_view:
            // Both branches must be std::string for the conditional to have one type.
            append(out, {" image ", (v.image_path.empty() ? std::string("none") : file_name(v.image_path))});
            break;
        case ViewKind::progress_indicator:
            if (v.indeterminate) {
                out += " indeterminate";
            } else {
                append(out, {" value ", number(v.value), " max ", number(v.max_value)});
                // The minimum is written only when it differs from 0, so a line without "min"
                // means a range starting at 0.
                if (v.min_value != 0.0) {
                    append(out, {" min ", number(v.min_value)});
                }
            }
            break;
        case ViewKind::scroll_view:
            if (v.has_vertical_scroller) {
                out += v.autohides_scrollers ? " scroller vertical autohides" : " scroller vertical";
            }
            if (!v.draws_background) {
                out += " transparent";
            }
            if (v.document_visible) {
                append(out, {" visible ", rect(*v.document_visible)});
            }
            break;
        case ViewKind::view:
        case ViewKind::other: break;
    }
    // Plain views do not report a disabled state; other kinds do.
    if (!v.enabled && v.kind != ViewKind::view) {
        out += " disabled";
    }
    out += layer(v);
    if (!v.tool_tip.empty()) {
        append(out, {" tooltip ", quoted(v.tool_tip)});
    }
    return out;
}

void tree(const ViewInfo& v, int depth, std::string& out) {
    // Parents come before their children, and siblings keep the order of the subviews list. Each
    // level adds two spaces.
    append(out, {std::string(static_cast<std::size_t>(depth) * 2, ' '), line(v), "\n"});
    for (const auto& child : v.subviews) {
        tree(child, depth + 1, out);
    }
}

}  // namespace

std::string window_tree_text(id window) {
    const WindowInfo w = window_info(window);
    // No window information gives empty text rather than a header without a tree.
    if (w.window == nullptr) {
        return {};
    }
    std::string out;
    append(out, {class_name(window), " ", rect(w.frame)});
    if (!w.title.empty()) {
        out += ' ';
        out += quoted(w.title);
    }
    append(out, {" style ", std::to_string(w.style_mask)});
    if (w.background) {
        append(out, {" background ", rgba(*w.background)});
    }
    // Full opacity is the unmarked case, so only other values are written.
    if (w.alpha != 1.0) {
        append(out, {" alpha ", number(w.alpha)});
    }
    out += "\n";
    // Depth 1 puts the content view two spaces in, under the window's own line.
    tree(w.content, 1, out);
    return out;
}

std::string menu_tree_text(id menu) {
    const MenuInfo m = menu_info(menu);
    if (m.menu == nullptr) {
        return {};
    }
    std::string out;
    append(out, {class_name(menu), " ", quoted(m.title), "\n"});
    // Items are written one level deep, in menu order, and submenus are not followed.
    for (const auto& item : m.items) {
        append(out, {"  ", class_name(item.item)});
        // A separator's line ends here, so its title, action, key, tag and enabled state do not
        // reach the text.
        if (item.separator) {
            out += " separator\n";
            continue;
        }
        out += ' ';
        out += quoted(item.title);
        if (!item.action.empty()) {
            append(out, {" action ", item.action});
        }
        if (!item.key_equivalent.empty()) {
            append(out, {" key ", quoted(item.key_equivalent)});
        }
        if (item.tag != 0) {
            append(out, {" tag ", std::to_string(item.tag)});
        }
        if (!item.enabled) {
            out += " disabled";
        }
        out += "\n";
    }
    return out;
}

}  // namespace kuzo::appkit::standin
