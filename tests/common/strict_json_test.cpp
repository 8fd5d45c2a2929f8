/*
 * Checks what the JSON parser refuses, how it words the refusal and how a keep filter trims the
 * result. parse yields a document or an error, and read goes one step further by passing the
 * document to a conversion that may reject it. The filter decides only what is stored: dropped
 * parts still go through the duplicate-key and nesting checks.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/strict_json.hpp"

namespace kuzo::strict_json {
namespace {

// Flattens a result to one string, so a table row can expect either a document or a refusal.
std::string outcome(const Result<json>& parsed) {
    return parsed ? parsed->dump() : "error: " + parsed.error().message();
}

TEST(StrictJson, RefusalsInEitherVoice) {
    const Options detailed{};
    // Under these options the leading byte-order mark is passed over and the text ends at the NUL,
    // so both of those inputs yield "{}". Duplicate keys are still refused, only without naming
    // the key.
    const Options terse{.detailed = false, .whole_text = false};
    const struct {
        std::string text, detailed, terse;
    } cases[] = {
        {R"({"a":{"b":1,"b":1}})", "error: duplicate key \"b\"", "error: duplicate key"},
        {R"([{"a":1},{"a":1}])", R"([{"a":1},{"a":1}])", R"([{"a":1},{"a":1}])"},
        {"\xEF\xBB\xBF{}", "error: a byte-order mark before the root value", "{}"},
        {std::string("{}\0x", 4), "error: a NUL byte at offset 2", "{}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(parse(c.text, detailed)), c.detailed) << c.text;
        EXPECT_EQ(outcome(parse(c.text, terse)), c.terse) << c.text;
    }
    // The parser's own words, without the library's bracketed tag.
    const std::string syntax = parse("[1,]", detailed).error().message();
    EXPECT_TRUE(syntax.starts_with("parse error at line 1, column 4: ")) << syntax;
    EXPECT_NE(syntax.find("unexpected ']'"), std::string::npos) << syntax;
    EXPECT_EQ(parse("[1,]", terse).error().message(), "invalid JSON");
}

TEST(StrictJson, NestingCountsLevelsThatAreNotKept) {
    const Options keep_root_only{
        .max_nesting = 3, .keep = [](const Position& place) { return place.depth == 0 ? Keep::value : Keep::nothing; }};
    // The object and its two arrays make exactly 3 levels, which is allowed; the next input adds a
    // fourth. The dropped value leaves its key behind with null.
    EXPECT_EQ(outcome(parse(R"({"x":[[1]]})", keep_root_only)), R"({"x":null})");
    EXPECT_EQ(outcome(parse(R"({"x":[[[1]]]})", keep_root_only)), "error: nested deeper than 3 levels");
}

TEST(StrictJson, KeepsWhatTheFilterNamesAndStillChecksTheRest) {
    // The root, "a" whole, "b" as an empty container, nothing of anything else.
    const Options options{.keep = [](const Position& place) {
        if (place.depth == 0) return Keep::value;
        // Everything deeper answers Keep::value, yet "z" inside "b" does not appear in the result:
        // a container's own verdict overrides those of its contents.
        if (place.depth > 1 || *place.key == "a") return Keep::value;
        return *place.key == "b" ? Keep::empty : Keep::nothing;
    }};
    EXPECT_EQ(outcome(parse(R"({"a":[1,{"y":2}],"b":{"z":[3]},"c":4,"d":[5]})", options)),
              R"({"a":[1,{"y":2}],"b":{},"c":null,"d":null})");
    // The repeated "q" sits in a part that is thrown away and still fails the whole parse.
    EXPECT_EQ(outcome(parse(R"({"b":{"z":{"q":1,"q":2}}})", options)), "error: duplicate key \"q\"");
    EXPECT_EQ(outcome(parse(R"({"c":[{"q":1},{"q":1,"q":1}]})", options)), "error: duplicate key \"q\"");
    EXPECT_EQ(outcome(parse(R"({"c":1,"c":1})", options)), "error: duplicate key \"c\"");
}

TEST(StrictJson, ReadTurnsAMisfitIntoTheError) {
    const auto number = [](const json& document) {
        // The conversion rejects a document by throwing Misfit; read catches it and returns its
        // text as the error, so callers handle one kind of failure.
        if (!document.is_number_unsigned()) throw Misfit{"not a count"};
        return document.get<unsigned>();
    };
    EXPECT_EQ(read("7", {}, number).value(), 7u);
    EXPECT_EQ(read("\"7\"", {}, number).error().message(), "not a count");
    // Broken syntax fails before the conversion runs, so the parser's message comes back and not
    // "not a count".
    EXPECT_EQ(read("[7", {.detailed = false}, number).error().message(), "invalid JSON");
}

}  // namespace
}  // namespace kuzo::strict_json
