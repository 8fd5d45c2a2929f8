/*
 * Runs the SQL that split_sum_sql builds against a throwaway in-memory table and checks the total
 * that split_sum_total puts together from the result row. Each case sets a rule for negatives and
 * an upper limit, and a type error comes back as an empty optional, so refusals and totals are
 * compared in the same way.
 */
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "history/sql_sum.hpp"
#include "history/typed_row.hpp"

namespace kuzo::history {
namespace {

constexpr auto i64_top = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
constexpr auto u64_top = std::numeric_limits<std::uint64_t>::max();

// The sum of `values` (SQL literals) as a caller with these rules reads it; nothing when refused.
std::optional<std::uint64_t> sum_of(const std::vector<std::string>& values, Negatives negatives, std::uint64_t limit) {
    SQLite::Database db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // The column has no declared type, so SQLite converts nothing: 'lots' stays text, -1.5 stays a
    // real and x'00' stays a blob.
    db.exec("CREATE TABLE t (v)");
    for (const auto& v : values) db.exec("INSERT INTO t VALUES (" + v + ")");
    SQLite::Statement q(db, "SELECT " + split_sum_sql("v", negatives) + " FROM t");
    q.executeStep();
    try {
        return split_sum_total(Row(q), 0, "v", limit);
    } catch (const Row::TypeError&) {
        return std::nullopt;
    }
}

TEST(SplitSum, EachCallersRulesForNegativesLimitsAndOtherTypes) {
    const std::string top = "9223372036854775807";
    struct Case {
        const char* name;
        std::vector<std::string> values;
        Negatives negatives;
        std::uint64_t limit;
        std::optional<std::uint64_t> total;
    };
    // Two tops make 2^64 - 2, which still fits in 64 unsigned bits; a third goes past them, so the
    // total stops at the limit.
    const std::vector<Case> cases{
        {"no rows", {}, Negatives::summed, i64_top, 0},
        {"NULL adds nothing", {"NULL", "4"}, Negatives::as_zero, u64_top, 4},
        {"a negative is summed", {"5", "-3"}, Negatives::summed, i64_top, 2},
        {"a negative is 0", {"5", "-3"}, Negatives::as_zero, u64_top, 5},
        {"below 0 is 0", {"-7"}, Negatives::summed, i64_top, 0},
        {"past SQLite's SUM, exact", {top, top}, Negatives::as_zero, u64_top, 2 * i64_top},
        {"past SQLite's SUM, at the limit", {top, top}, Negatives::summed, i64_top, i64_top},
        {"past 2^64", {top, top, top}, Negatives::as_zero, u64_top, u64_top},
        {"text", {"'lots'"}, Negatives::summed, i64_top, std::nullopt},
        {"a negative real", {"-1.5"}, Negatives::as_zero, u64_top, std::nullopt},
        {"a blob", {"x'00'"}, Negatives::as_zero, u64_top, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sum_of(c.values, c.negatives, c.limit), c.total);
    }
}

}  // namespace
}  // namespace kuzo::history
