#include "common/strict_json.hpp"

#include <fmt/format.h>

#include <unordered_set>
#include <utility>
#include <vector>

namespace kuzo::strict_json {
namespace {

// "[json.exception.parse_error.101] parse error at ..." without the bracketed tag.
std::string without_tag(const char* what) {
    std::string text(what);
    if (text.starts_with("[")) {
        if (const auto end = text.find("] "); end != std::string::npos) text.erase(0, end + 2);
    }
    return text;
}

// Builds the kept part of the document from the parser's events. Each kept object's own map is
// its key set; each skipped object gets a hash set. (The library's callback parser scans the
// whole parent array at every closing brace, which is quadratic.)
class Document final : public nlohmann::json_sax<json> {
public:
    explicit Document(const Options& options) : options_(options) {}

    bool null() override { return scalar(nullptr); }
    bool boolean(bool v) override { return scalar(v); }
    bool number_integer(number_integer_t v) override { return scalar(v); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(v); }
    bool number_float(number_float_t v, const string_t& /*text*/) override { return scalar(v); }
    bool string(string_t& v) override { return scalar(std::move(v)); }
    bool binary(binary_t& /*v*/) override { return false; }  // JSON text has none

    bool start_object(std::size_t /*elements*/) override { return open(json::object()); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t /*elements*/) override { return open(json::array()); }
    bool end_array() override { return close(); }

    bool key(string_t& name) override {
        if (skipping_ > 0) return skipped_keys_.back().insert(name).second || duplicate(name);
        const auto [it, inserted] = kept_.back()->get_ref<json::object_t&>().try_emplace(name);
        if (!inserted) return duplicate(name);
        key_ = &it->first;
        member_ = &it->second;
        return true;
    }

    bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                     const nlohmann::detail::exception& error) override {
        return refuse(options_.detailed ? without_tag(error.what()) : "invalid JSON");
    }

    // Why the parse stopped.
    const std::string& refusal() const { return refusal_; }
    json& document() { return root_; }

private:
    bool refuse(std::string why) {
        refusal_ = std::move(why);
        return false;
    }

    bool duplicate(const std::string& name) {
        return refuse(options_.detailed ? "duplicate key \"" + name + "\"" : "duplicate key");
    }

    Keep keep(Kind kind) const {
        if (!options_.keep) return Keep::value;
        const bool member = !kept_.empty() && kept_.back()->is_object();
        return options_.keep({.depth = kept_.size(), .key = member ? key_ : nullptr, .kind = kind});
    }

    // The root, the end of the open array, or the member just named. Pointers to open
    // containers stay valid: only closed siblings move when an array grows.
    json* slot_for_next() {
        if (kept_.empty()) return &root_;
        json& parent = *kept_.back();
        return parent.is_array() ? &parent.emplace_back() : member_;
    }

    template <typename T>
    bool scalar(T&& value) {
        if (skipping_ == 0 && keep(Kind::scalar) != Keep::nothing) *slot_for_next() = std::forward<T>(value);
        return true;
    }

    bool open(json empty) {
        if (kept_.size() + skipping_ >= options_.max_nesting) {
            return refuse(fmt::format("nested deeper than {} levels", options_.max_nesting));
        }
        if (skipping_ == 0) {
            const Keep kept = keep(empty.is_object() ? Kind::object : Kind::array);
            if (kept != Keep::nothing) {
                json* slot = slot_for_next();
                *slot = std::move(empty);
                if (kept == Keep::value) {
                    kept_.push_back(slot);
                    return true;
                }
            }
        }
        ++skipping_;
        skipped_keys_.emplace_back();
        return true;
    }

    bool close() {
        if (skipping_ > 0) {
            --skipping_;
            skipped_keys_.pop_back();
        } else {
            kept_.pop_back();
        }
        return true;
    }

    const Options& options_;
    json root_;
    std::vector<json*> kept_;  // open kept containers, outermost first
    const std::string* key_ = nullptr;
    json* member_ = nullptr;
    std::size_t skipping_ = 0;  // depth inside a container that is not kept
    std::vector<std::unordered_set<std::string>> skipped_keys_;
    std::string refusal_;
};

}  // namespace

Result<json> parse(std::string_view text, const Options& options) {
    if (options.whole_text) {
        if (text.starts_with("\xEF\xBB\xBF")) return fail("a byte-order mark before the root value");
        if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
            return fail(fmt::format("a NUL byte at offset {}", nul));
        }
    }
    Document builder(options);
    if (!json::sax_parse(text.begin(), text.end(), &builder)) {
        return fail(builder.refusal().empty() ? "invalid JSON" : builder.refusal());
    }
    return std::move(builder.document());
}

std::string library_error(const json::exception& e, const Options& options) {
    return options.detailed ? without_tag(e.what()) : std::string(e.what());
}

}  // namespace kuzo::strict_json
