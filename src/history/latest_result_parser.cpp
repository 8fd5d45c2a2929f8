#include <algorithm>
#include <iterator>
#include <limits>
#include <optional>
#include <nlohmann/json.hpp>
#include <string_view>

#include "common/saturating.hpp"
#include "common/strict_json.hpp"
#include "history/latest_result.hpp"

// The strict reader of latest-result.json.

namespace kuzo::history {
namespace {

using nlohmann::json;
using strict_json::Misfit;

const json& required(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) throw Misfit{std::string("missing field \"") + key + "\""};
    return *it;
}

std::uint64_t unsigned_field(const json& object, const char* key) {
    const json& v = required(object, key);
    if (!v.is_number_unsigned()) {
        throw Misfit{std::string("field \"") + key + "\" is not a non-negative integer"};
    }
    return v.get<std::uint64_t>();
}

std::int64_t signed_field(const json& object, const char* key) {
    const json& v = required(object, key);
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
    if (v.is_number_unsigned() &&
        v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(v.get<std::uint64_t>());
    }
    throw Misfit{std::string("field \"") + key + "\" is not a 64-bit integer"};
}

// Written by later engines only: none when missing or null.
std::optional<std::uint64_t> optional_count(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return unsigned_field(object, key);
}

// Written by later engines only, like optional_count, for a signed value.
std::optional<std::int64_t> optional_signed(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return signed_field(object, key);
}

std::string string_field(const json& object, const char* key) {
    const json& v = required(object, key);
    if (!v.is_string()) throw Misfit{std::string("field \"") + key + "\" is not a string"};
    return v.get<std::string>();
}

const json& object_value(const json& v, const char* what) {
    if (!v.is_object()) throw Misfit{std::string(what) + " is not an object"};
    return v;
}

RunRecord to_result(const json& doc) {
    const json& o = object_value(doc, "the document");
    RunRecord r;
    r.id = signed_field(o, "id");
    r.free_before = unsigned_field(o, "free_before");
    r.free_after = unsigned_field(o, "free_after");
    r.discovered_bytes = unsigned_field(o, "discovered_bytes");
    r.reclaimed_bytes = unsigned_field(o, "reclaimed_bytes");
    r.files_deleted = unsigned_field(o, "files_deleted");
    r.dirs_deleted = unsigned_field(o, "dirs_deleted");
    r.skipped = unsigned_field(o, "skipped");
    r.errors = unsigned_field(o, "errors");
    r.duration_ms = unsigned_field(o, "duration_ms");
    r.status = string_field(o, "status");
    r.files_removed = optional_count(o, "files_removed");
    r.folders_removed = optional_count(o, "folders_removed");
    // An earlier engine held nothing.
    r.held_bytes = optional_count(o, "held_bytes").value_or(0);
    r.held_until = optional_signed(o, "held_until");
    std::uint64_t category_bytes = 0;
    if (const auto it = o.find("categories"); it != o.end()) {
        if (!it->is_array()) throw Misfit{"field \"categories\" is not an array"};
        for (const json& element : *it) {
            const json& c = object_value(element, "a category");
            r.categories.push_back({.category = string_field(c, "category"), .bytes = unsigned_field(c, "bytes")});
            category_bytes = sat_add(category_bytes, r.categories.back().bytes);
        }
    }
    // An earlier engine's file has no total; its categories add up to the same.
    const auto deleted = o.find("deleted_bytes");
    r.deleted_bytes = deleted == o.end() ? category_bytes : unsigned_field(o, "deleted_bytes");
    return r;
}

bool is_model_key(std::string_view name) {
    static constexpr std::string_view keys[] = {"id",
                                                "free_before",
                                                "free_after",
                                                "discovered_bytes",
                                                "reclaimed_bytes",
                                                "files_deleted",
                                                "dirs_deleted",
                                                "skipped",
                                                "errors",
                                                "duration_ms",
                                                "status",
                                                "categories",
                                                "deleted_bytes",
                                                "files_removed",
                                                "folders_removed",
                                                "held_bytes",
                                                "held_until"};
    return std::find(std::begin(keys), std::end(keys), name) != std::end(keys);
}

// The part of the document the model reads: the root object, its "categories" array and the
// objects in it, with the values of the keys named there. A container in a named key is kept
// empty, for the type check; everything else is only checked as JSON, so an odd file costs
// little memory.
strict_json::Keep model_part(const strict_json::Position& place) {
    using strict_json::Keep;
    using strict_json::Kind;
    switch (place.depth) {
        case 0:  // the root
        case 2:  // an element of "categories"
            return place.kind == Kind::array ? Keep::empty : Keep::value;
        case 1:
            if (!is_model_key(*place.key)) return Keep::nothing;
            return *place.key == "categories" && place.kind == Kind::array ? Keep::value : Keep::empty;
        default:  // a member of a category
            return *place.key == "category" || *place.key == "bytes" ? Keep::empty : Keep::nothing;
    }
}

}  // namespace

Result<RunRecord> parse_cleanup_result(std::string_view text) {
    // The file has always been read past a byte-order mark and up to a NUL byte.
    return strict_json::read(text, {.detailed = false, .whole_text = false, .keep = model_part}, to_result);
}

}  // namespace kuzo::history
