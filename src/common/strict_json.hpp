#pragma once

// The one strict reader of the JSON files the programs read back: a key given twice in any
// object is refused, nesting is bounded, and every parser event costs one step, so the work is
// linear in the text. The size of the text is capped where it is read (read_bounded_file).

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/error.hpp"

namespace kuzo::strict_json {

using nlohmann::json;

// What of a value the document keeps. Whatever is not kept is still parsed and its keys still
// checked, so an odd file is refused all the same but costs little memory.
enum class Keep {
    value,    // a scalar, or a container whose values are each asked about in turn
    empty,    // a scalar, or a container kept without its values (enough for a type check)
    nothing,  // not kept (a member's key stays, with null)
};

enum class Kind { scalar, object, array };

// Where a value sits: inside `depth` kept containers, as the member `key` (null in an array
// and at the root).
struct Position {
    std::size_t depth;
    const std::string* key;
    Kind kind;
};

struct Options {
    // Far deeper than any file we write; bounds the memory a hostile file can ask for.
    std::size_t max_nesting = 256;
    // Errors that name the key given twice and quote the parser, or a bare "duplicate key",
    // "invalid JSON" and the library's message as it stands.
    bool detailed = true;
    // Refuse a byte-order mark and a NUL byte: the library would skip the one and take the
    // other for the end of the text.
    bool whole_text = true;
    // Which values are kept; all when unset.
    std::function<Keep(const Position&)> keep = nullptr;
};

// Thrown by a caller's reading of a parsed document that does not fit what it expects.
struct Misfit {
    std::string message;
};

Result<json> parse(std::string_view text, const Options& options);

// The error text of a JSON library exception, in the voice `options` asks for.
std::string library_error(const json::exception& e, const Options& options);

// `model(document)` on the parsed text; a Misfit or a JSON library exception it throws becomes
// the error.
template <typename Model>
auto read(std::string_view text, const Options& options, Model&& model)
    -> Result<std::invoke_result_t<Model&, const json&>> {
    try {
        KUZO_TRY(document, parse(text, options));
        return model(*document);
    } catch (const Misfit& misfit) {
        return fail(misfit.message);
    } catch (const json::exception& e) {
        return fail(library_error(e, options));
    }
}

}  // namespace kuzo::strict_json
