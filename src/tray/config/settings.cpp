/*
 * Converts settings to JSON text and back by recursion over each record's `fields` list, so
 * neither direction names a single setting. Booleans and day counts are the leaves; any other
 * field type is taken as a nested record. The reader starts from default settings and overwrites
 * them field by field, throwing Misfit with the dotted path of the first value that does not fit.
 * Keys it does not know are ignored and so are lost at the next save.
 */
#include "tray/config/settings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <type_traits>

#include "common/strict_json.hpp"

namespace kuzo::tray::config::settings {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The leaf test for both directions. A new kind of setting has to be added here and given its own
// read_value overload, or it is treated as a record.
template <typename T>
constexpr bool is_value = std::is_same_v<T, bool> || std::is_same_v<T, Days>;

// ---- writer ----------------------------------------------------------------

template <typename Record>
ordered_json to_json(const Record& record) {
    // The ordered form keeps insertion order, which is what puts the keys in declaration order in
    // the file.
    ordered_json out = ordered_json::object();
    Record::fields(record, [&out](const char* key, const auto& field) {
        // The decay removes the const reference that the visitor's parameter adds; without it no
        // field would match bool or Days.
        if constexpr (is_value<std::decay_t<decltype(field)>>) {
            out[key] = field;
        } else {
            out[key] = to_json(field);
        }
    });
    return out;
}

// ---- reader ----------------------------------------------------------------

using strict_json::Misfit;

// The root has an empty path, so "macos" stays "macos", and "trash" inside it becomes
// "macos.trash".
std::string member_path(const std::string& where, const char* key) {
    return where.empty() ? std::string(key) : where + "." + key;
}

std::string shown(const std::string& where) { return where.empty() ? std::string("the root") : "\"" + where + "\""; }

// Nothing is converted: 1, 0 and "true" are all refused.
void read_value(const json& value, bool& out, const std::string& where) {
    if (!value.is_boolean()) throw Misfit{shown(where) + " is not true or false"};
    out = value.get<bool>();
}

void read_value(const json& value, Days& out, const std::string& where) {
    // Negative numbers, fractions and values past 2^64 - 1 are not unsigned integers here.
    if (!value.is_number_unsigned()) {
        throw Misfit{shown(where) + " is not a whole number from 0 to 18446744073709551615"};
    }
    out = value.get<Days>();
}

// Counts by visiting a default-built probe, so the number follows the `fields` list by itself.
template <typename Record>
std::size_t field_count() {
    std::size_t count = 0;
    Record probe;
    Record::fields(probe, [&count](const char*, auto&) { ++count; });
    return count;
}

// The keys a file written before them lacks; they are the last of their record.
template <typename Record>
std::span<const std::string_view> later_keys() {
    // Records without a later_keys member take the other branch, so for them every key is
    // required.
    if constexpr (requires { Record::later_keys; }) {
        return Record::later_keys;
    } else {
        return {};
    }
}

template <typename Record>
bool is_later_key(const char* key) {
    return std::ranges::find(later_keys<Record>(), std::string_view(key)) != later_keys<Record>().end();
}

// A record is an object with every key of its own (others are skipped), or
// an array of exactly its values in declaration order. A file from before a
// later key may lack it, in either form: the field keeps its default.
template <typename Record>
    requires(!is_value<Record>)
void read_value(const json& value, Record& out, const std::string& where) {
    if (value.is_object()) {
        Record::fields(out, [&](const char* key, auto& field) {
            const auto it = value.find(key);
            if (it == value.end()) {
                if (is_later_key<Record>(key)) return;
                throw Misfit{"missing key \"" + member_path(where, key) + "\""};
            }
            read_value(*it, field, member_path(where, key));
        });
    } else if (value.is_array()) {
        const std::size_t expected = field_count<Record>();
        // MobileSettings has two fields, one of them later, so arrays of two or one values pass.
        // Without later keys both tests compare with the same number.
        if (value.size() != expected && value.size() != expected - later_keys<Record>().size()) {
            throw Misfit{fmt::format("{} holds {} values instead of {}", shown(where), value.size(), expected)};
        }
        std::size_t index = 0;
        Record::fields(out, [&](const char* key, auto& field) {
            // Reached in an array that lacks the later values. Values are matched by position
            // alone, which is why later keys must come last in `fields`.
            if (index == value.size()) return;
            read_value(value[index++], field, member_path(where, key));
        });
    } else {
        throw Misfit{shown(where) + " is not an object or an array"};
    }
}

}  // namespace

std::string to_text(const Settings& settings) { return to_json(settings).dump(2); }

Result<Settings> from_text(std::string_view text) {
    return strict_json::read(text, {}, [](const json& document) {
        // The initialisers fill in whatever an older file lacks, so the reader has to start from a
        // default-built object.
        Settings settings;
        read_value(document, settings, "");
        return settings;
    });
}

}  // namespace kuzo::tray::config::settings
