/*
 * Compares and rewrites path texts by walking their names one at a time. Names skips empty and "."
 * components, so functions built on it treat different spellings of a path alike. It also loses
 * the leading separator, which is why absolute and relative texts are told apart first.
 */
#include "common/path_text.hpp"

namespace kuzo {
namespace {

bool is_absolute(std::string_view text) { return !text.empty() && text.front() == '/'; }

// The names of a text in order, with no copy: the safety checks compare several per item.
class Names {
public:
    explicit Names(std::string_view text) : rest_(text) {}

    bool next(std::string_view& name) {
        while (!rest_.empty()) {
            const auto slash = rest_.find('/');
            name = rest_.substr(0, slash);
            // Without another separator the name was the whole rest, so everything is removed and
            // the next call ends the walk.
            rest_.remove_prefix(slash == std::string_view::npos ? rest_.size() : slash + 1);
            if (!name.empty() && name != ".") return true;
        }
        return false;
    }

private:
    std::string_view rest_;
};

}  // namespace

std::string normal_path_text(std::string_view text) {
    std::string out = is_absolute(text) ? "/" : "";
    Names names(text);
    for (std::string_view name; names.next(name);) {
        // No separator is added after the leading "/", nor before the first name of a relative
        // text.
        if (!out.empty() && out.back() != '/') out += '/';
        out += name;
    }
    return out;
}

bool same_path_text(std::string_view a, std::string_view b) {
    if (is_absolute(a) != is_absolute(b)) return false;
    Names left(a), right(b);
    std::string_view l, r;
    for (;;) {
        const bool more_left = left.next(l);
        // Both sides advance once a round, so if only one has ended the paths differ in length.
        if (more_left != right.next(r)) return false;
        if (!more_left) return true;
        if (l != r) return false;
    }
}

bool path_text_within(std::string_view path, std::string_view base) {
    if (is_absolute(path) != is_absolute(base)) return false;
    Names inner(path), outer(base);
    std::string_view i, o;
    // Whole names are compared, so "/ab" is not within "/a". A base without names, such as "/",
    // holds every path of its kind.
    while (outer.next(o)) {
        if (!inner.next(i) || i != o) return false;
    }
    return true;
}

std::optional<std::string> parent_path_text(std::string_view text) {
    std::string normal = normal_path_text(text);
    if (normal.empty() || normal == "/") return std::nullopt;
    const auto slash = normal.rfind('/');
    // A lone relative name has the empty text as its parent, while "/a" keeps its first character
    // and gives "/".
    if (slash == std::string::npos) return std::string();
    normal.resize(slash == 0 ? 1 : slash);
    return normal;
}

std::string_view without_trailing_separators(std::string_view text) {
    while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
    return text;
}

}  // namespace kuzo
