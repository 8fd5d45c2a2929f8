#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_set>
#include <utility>

#include "history/latest_result.hpp"

// The strict reader of latest-result.json.

namespace kuzo::history {
namespace {

using nlohmann::json;

struct ParseError {
    std::string message;
};

const json& required(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) throw ParseError{std::string("missing field \"") + key + "\""};
    return *it;
}

std::uint64_t unsigned_field(const json& object, const char* key) {
    const json& v = required(object, key);
    if (!v.is_number_unsigned()) {
        throw ParseError{std::string("field \"") + key + "\" is not a non-negative integer"};
    }
    return v.get<std::uint64_t>();
}

std::int64_t signed_field(const json& object, const char* key) {
    const json& v = required(object, key);
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(v.get<std::uint64_t>());
    }
    throw ParseError{std::string("field \"") + key + "\" is not a 64-bit integer"};
}

std::string string_field(const json& object, const char* key) {
    const json& v = required(object, key);
    if (!v.is_string()) throw ParseError{std::string("field \"") + key + "\" is not a string"};
    return v.get<std::string>();
}

const json& object_value(const json& v, const char* what) {
    if (!v.is_object()) throw ParseError{std::string(what) + " is not an object"};
    return v;
}

CleanupResult to_result(const json& doc) {
    const json& o = object_value(doc, "the document");
    CleanupResult r;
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
    if (const auto it = o.find("categories"); it != o.end()) {
        if (!it->is_array()) throw ParseError{"field \"categories\" is not an array"};
        for (const json& element : *it) {
            const json& c = object_value(element, "a category");
            r.categories.push_back({string_field(c, "category"), unsigned_field(c, "bytes")});
        }
    }
    return r;
}

constexpr std::size_t max_nesting = 256;

// Builds the part of the document that the model reads: the root object, its "categories" array
// and the objects in it, with the values of the keys named there. Every other value is checked
// as JSON but not kept (a container in a named key is kept empty, for the type check), so an
// odd file costs little memory. A key given twice in any object fails the parse; each kept
// object's own map is its key set, skipped objects get a hash set each.
class ModelDocument final : public nlohmann::json_sax<json> {
public:
    bool null() override { return scalar(nullptr); }
    bool boolean(bool v) override { return scalar(v); }
    bool number_integer(number_integer_t v) override { return scalar(v); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(v); }
    bool number_float(number_float_t v, const string_t& /*text*/) override { return scalar(v); }
    bool string(string_t& v) override { return scalar(std::move(v)); }
    bool binary(binary_t& /*v*/) override { return false; }  // JSON text has none

    bool start_object(std::size_t /*elements*/) override { return open(json::object()); }
    bool end_object() override { return close(true); }
    bool start_array(std::size_t /*elements*/) override { return open(json::array()); }
    bool end_array() override { return close(false); }

    bool key(string_t& name) override {
        if (skipping_ > 0) {
            if (skipped_keys_.back().insert(name).second) return true;
            return refuse("duplicate key");
        }
        auto& members = kept_.back()->get_ref<json::object_t&>();
        const auto [it, inserted] = members.try_emplace(name);
        if (!inserted) return refuse("duplicate key");
        member_ = &it->second;
        in_category_list_ = kept_.size() == 1 && name == "categories";
        skip_value_ = !(kept_.size() == 1 ? is_model_key(name) : name == "category" || name == "bytes");
        return true;
    }

    bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                     const nlohmann::detail::exception& /*error*/) override {
        return false;
    }

    // Why the parse stopped, when it was not the JSON syntax.
    const std::string& refusal() const { return refusal_; }
    json& document() { return root_; }

private:
    static bool is_model_key(std::string_view name) {
        static constexpr std::string_view keys[] = {
            "id",           "free_before", "free_after", "discovered_bytes", "reclaimed_bytes", "files_deleted",
            "dirs_deleted", "skipped",     "errors",     "duration_ms",      "status",          "categories"};
        return std::find(std::begin(keys), std::end(keys), name) != std::end(keys);
    }

    bool refuse(std::string why) {
        refusal_ = std::move(why);
        return false;
    }

    // Where the next kept value goes: the root, the end of the open array, or the member just named.
    // Pointers to open containers stay valid: only closed siblings move when an array grows.
    json* slot_for_next() {
        if (kept_.empty()) return &root_;
        json& parent = *kept_.back();
        if (parent.is_array()) return &parent.emplace_back();
        return member_;
    }

    template <typename T>
    bool scalar(T&& value) {
        if (skipping_ == 0 && !std::exchange(skip_value_, false)) *slot_for_next() = std::forward<T>(value);
        return true;
    }

    bool open(json empty) {
        if (kept_.size() + skipping_ >= max_nesting) return refuse(fmt::format("nested deeper than {} levels", max_nesting));
        const bool object = empty.is_object();
        if (skipping_ == 0 && !std::exchange(skip_value_, false)) {
            const bool keep = kept_.empty() ? object
                              : kept_.size() == 1 ? in_category_list_ && !object
                                                  : kept_.size() == 2 && object;
            json* slot = slot_for_next();
            *slot = std::move(empty);
            if (keep) {
                kept_.push_back(slot);
                return true;
            }
        }
        ++skipping_;
        skipped_keys_.emplace_back();
        return true;
    }

    bool close(bool /*object*/) {
        if (skipping_ > 0) {
            --skipping_;
            skipped_keys_.pop_back();
        } else {
            kept_.pop_back();
        }
        return true;
    }

    json root_;
    std::vector<json*> kept_;  // open kept containers, outermost first
    json* member_ = nullptr;
    bool in_category_list_ = false;
    bool skip_value_ = false;
    std::size_t skipping_ = 0;  // depth inside a value that is not kept
    std::vector<std::unordered_set<std::string>> skipped_keys_;
    std::string refusal_;
};

Result<json> parse_model_document(std::string_view text) {
    ModelDocument builder;
    if (!json::sax_parse(text.begin(), text.end(), &builder)) {
        return fail(builder.refusal().empty() ? "invalid JSON" : builder.refusal());
    }
    return std::move(builder.document());
}

}  // namespace

Result<CleanupResult> parse_cleanup_result(std::string_view text) {
    try {
        auto doc = parse_model_document(text);
        if (!doc) return fail(doc.error());
        return to_result(*doc);
    } catch (const ParseError& e) {
        return fail(e.message);
    } catch (const json::exception& e) {
        return fail(e.what());
    }
}

}  // namespace kuzo::history
