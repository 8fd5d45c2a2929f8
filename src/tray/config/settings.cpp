#include "tray/config/settings.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kuzo::tray::config::settings {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

template <typename T>
constexpr bool is_value = std::is_same_v<T, bool> || std::is_same_v<T, Days>;

// ---- writer ----------------------------------------------------------------

template <typename Record>
ordered_json to_json(const Record& record) {
    ordered_json out = ordered_json::object();
    Record::fields(record, [&out](const char* key, const auto& field) {
        if constexpr (is_value<std::decay_t<decltype(field)>>) {
            out[key] = field;
        } else {
            out[key] = to_json(field);
        }
    });
    return out;
}

// ---- reader ----------------------------------------------------------------

struct ParseFailure {
    std::string message;
};

std::string member_path(const std::string& where, const char* key) {
    return where.empty() ? std::string(key) : where + "." + key;
}

std::string shown(const std::string& where) { return where.empty() ? std::string("the root") : "\"" + where + "\""; }

void read_value(const json& value, bool& out, const std::string& where) {
    if (!value.is_boolean()) throw ParseFailure{shown(where) + " is not true or false"};
    out = value.get<bool>();
}

void read_value(const json& value, Days& out, const std::string& where) {
    // Negative numbers, fractions and values past 2^64 - 1 are not unsigned integers here.
    if (!value.is_number_unsigned()) {
        throw ParseFailure{shown(where) + " is not a whole number from 0 to 18446744073709551615"};
    }
    out = value.get<Days>();
}

template <typename Record>
std::size_t field_count() {
    std::size_t count = 0;
    Record probe;
    Record::fields(probe, [&count](const char*, auto&) { ++count; });
    return count;
}

// A record is an object with every key of its own (others are skipped), or
// an array of exactly its values in declaration order.
template <typename Record>
    requires(!is_value<Record>)
void read_value(const json& value, Record& out, const std::string& where) {
    if (value.is_object()) {
        Record::fields(out, [&](const char* key, auto& field) {
            const auto it = value.find(key);
            if (it == value.end()) throw ParseFailure{"missing key \"" + member_path(where, key) + "\""};
            read_value(*it, field, member_path(where, key));
        });
    } else if (value.is_array()) {
        const std::size_t expected = field_count<Record>();
        if (value.size() != expected) {
            throw ParseFailure{fmt::format("{} holds {} values instead of {}", shown(where), value.size(), expected)};
        }
        std::size_t index = 0;
        Record::fields(
            out, [&](const char* key, auto& field) { read_value(value[index++], field, member_path(where, key)); });
    } else {
        throw ParseFailure{shown(where) + " is not an object or an array"};
    }
}

// "[json.exception.parse_error.101] parse error at ..." without the bracketed tag.
std::string without_tag(const char* what) {
    std::string text(what);
    if (text.starts_with("[")) {
        if (const auto end = text.find("] "); end != std::string::npos) text.erase(0, end + 2);
    }
    return text;
}

// Far deeper than any settings file; bounds the memory a hostile file can ask for.
constexpr std::size_t max_nesting = 256;

// Builds the document from the parser's events, refusing a key given twice in one object
// (each object's own map is its key set) and nesting deeper than `max_nesting`. Every event
// costs one step, so the parse is linear in the text. (The library's callback parser, used
// before, scans the whole parent array at every closing brace.)
class UniqueKeyDocument final : public nlohmann::json_sax<json> {
public:
    bool null() override { return put(nullptr); }
    bool boolean(bool v) override { return put(v); }
    bool number_integer(number_integer_t v) override { return put(v); }
    bool number_unsigned(number_unsigned_t v) override { return put(v); }
    bool number_float(number_float_t v, const string_t& /*text*/) override { return put(v); }
    bool string(string_t& v) override { return put(std::move(v)); }
    bool binary(binary_t& /*v*/) override { return false; }  // JSON text has none

    bool start_object(std::size_t /*elements*/) override { return open(json::object()); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t /*elements*/) override { return open(json::array()); }
    bool end_array() override { return close(); }

    bool key(string_t& name) override {
        const auto [it, inserted] = open_.back()->get_ref<json::object_t&>().try_emplace(name);
        if (!inserted) return refuse("duplicate key \"" + name + "\"");
        member_ = &it->second;
        return true;
    }

    bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                     const nlohmann::detail::exception& error) override {
        return refuse(without_tag(error.what()));
    }

    const std::string& refusal() const { return refusal_; }
    json& document() { return root_; }

private:
    bool refuse(std::string why) {
        refusal_ = std::move(why);
        return false;
    }

    // The root, the end of the open array, or the member just named. Pointers to open
    // containers stay valid: only closed siblings move when an array grows.
    json* slot_for_next() {
        if (open_.empty()) return &root_;
        json& parent = *open_.back();
        return parent.is_array() ? &parent.emplace_back() : member_;
    }

    template <typename T>
    bool put(T&& value) {
        *slot_for_next() = std::forward<T>(value);
        return true;
    }

    bool open(json empty) {
        if (open_.size() >= max_nesting) return refuse(fmt::format("nested deeper than {} levels", max_nesting));
        json* slot = slot_for_next();
        *slot = std::move(empty);
        open_.push_back(slot);
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    json root_;
    std::vector<json*> open_;  // open containers, outermost first
    json* member_ = nullptr;
    std::string refusal_;
};

Result<json> parse_unique_keys(std::string_view text) {
    UniqueKeyDocument builder;
    if (!json::sax_parse(text.begin(), text.end(), &builder)) return fail(builder.refusal());
    return std::move(builder.document());
}

}  // namespace

std::string to_text(const Settings& settings) { return to_json(settings).dump(2); }

Result<Settings> from_text(std::string_view text) {
    // The JSON library would skip a byte-order mark and stop at a NUL byte as
    // if the text ended there; neither is whitespace.
    if (text.starts_with("\xEF\xBB\xBF")) return fail("a byte-order mark before the root value");
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        return fail(fmt::format("a NUL byte at offset {}", nul));
    }
    try {
        const auto document = parse_unique_keys(text);
        if (!document) return fail(document.error());
        Settings settings;
        read_value(*document, settings, "");
        return settings;
    } catch (const ParseFailure& failure) {
        return fail(failure.message);
    } catch (const json::exception& e) {
        return fail(without_tag(e.what()));
    }
}

}  // namespace kuzo::tray::config::settings
