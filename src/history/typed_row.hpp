/*
 * Checked access to the columns of a SQLite result row. A value's storage class is tested before
 * it is converted, because SQLite's own accessors convert silently and would turn the text "abc"
 * into the integer 0. A mismatch leaves as a thrown TypeError naming the column and the class that
 * was wanted.
 */
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kuzo::history {

// Reads typed column values and refuses anything of another storage class.
class Row {
public:
    explicit Row(const SQLite::Statement& q) : q_(q) {}

    std::int64_t integer(int index, const char* name) const {
        const SQLite::Column c = q_.getColumn(index);
        if (!c.isInteger()) throw TypeError(name, "an integer");
        return c.getInt64();
    }
    std::optional<std::int64_t> nullable_integer(int index, const char* name) const {
        if (q_.getColumn(index).isNull()) return std::nullopt;
        return integer(index, name);
    }
    std::string text(int index, const char* name) const {
        const SQLite::Column c = q_.getColumn(index);
        if (!c.isText()) throw TypeError(name, "text");
        return c.getString();
    }
    std::optional<std::string> nullable_text(int index, const char* name) const {
        if (q_.getColumn(index).isNull()) return std::nullopt;
        return text(index, name);
    }

    struct TypeError {
        const char* column;
        const char* wanted;
    };

private:
    // Held by reference: the statement must outlive this Row, and a getter reads whichever result
    // row the statement is on when called.
    const SQLite::Statement& q_;
};

// Stored counts and sizes read back: a negative value (another tool's) is 0.
inline std::uint64_t non_negative(std::int64_t v) { return v < 0 ? 0 : static_cast<std::uint64_t>(v); }

}  // namespace kuzo::history
