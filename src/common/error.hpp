#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kuzo {

// An error value: one top message and the chain of causes behind it,
// outermost first.
class Error {
public:
    explicit Error(std::string message) : chain_{std::move(message)} {}

    // "No such file or directory (os error 2)"
    static Error os(int errnum);

    // Wraps this error as the cause of a new top message.
    Error context(std::string message) &&;
    Error context(std::string message) const&;

    const std::string& message() const { return chain_.front(); }
    // The causes behind the top message, nearest first.
    std::vector<std::string> causes() const { return {chain_.begin() + 1, chain_.end()}; }

    // "msg", then a blank line, "Caused by:" and the cause lines when there are causes.
    std::string report() const;

    bool operator==(const Error&) const = default;

private:
    std::vector<std::string> chain_;
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected<Error>(Error(std::move(message))); }

inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

inline std::unexpected<Error> fail_os(int errnum) { return std::unexpected<Error>(Error::os(errnum)); }

// `result` unchanged, or its error with `step` as the new top message: what failed names itself
// on the way up, "measure the disk" above "Permission denied (os error 13)".
template <typename T>
Result<T> in_step(Result<T> result, std::string_view step) {
    if (!result) return fail(std::move(result).error().context(std::string(step)));
    return result;
}

}  // namespace kuzo

// Declares `name` as the Result of `expr`, or returns its error from the enclosing function with
// `step` as the new top message: KUZO_TRY(space, disk(), "measure the disk"); then space->free.
#define KUZO_TRY(name, expr, step) \
    auto name = (expr);            \
    if (!name) return ::kuzo::fail(std::move(name).error().context(step))
