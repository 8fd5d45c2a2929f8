#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kuzo {

// What a caller may act on without reading the text. A refusal keeps its kind through every
// context added above it.
enum class ErrorKind {
    other,
    os,               // a system call failed; os_error() holds its errno
    symlink_refused,  // a link where none may be
    protected_path,   // a root, a personal folder, a place another location governs
    outside_root,     // not strictly inside the folder it must lie in
    moved,            // no longer the object that was checked
    busy,             // another run holds the lock
    kept,             // on the user's keep list
    stopped,          // a stop was asked for before the work was done
    database,         // SQLite failed; database_code() holds its extended result code
};

// An error value: one top message and the chain of causes behind it, outermost first, with the
// kind of the innermost cause and what it knows of the failed call.
class [[nodiscard]] Error {
public:
    explicit Error(std::string message, ErrorKind kind = ErrorKind::other) : chain_{std::move(message)}, kind_(kind) {}

    // "No such file or directory (os error 2)", from `call`: the system call that failed ("openat"),
    // or the one whose refusal a check of ours stands in for (EINVAL for a ".." where a name must be).
    static Error os(int errnum, std::string call);
    // SQLite's message, and its extended result code.
    static Error database(std::string message, int code);

    // Wraps this error as the cause of a new top message.
    Error context(std::string message) &&;
    Error context(std::string message) const&;

    const std::string& message() const { return chain_.front(); }
    // The causes behind the top message, nearest first.
    std::vector<std::string> causes() const { return {chain_.begin() + 1, chain_.end()}; }
    ErrorKind kind() const { return kind_; }
    // The errno of an os error, 0 for every other kind.
    int os_error() const { return kind_ == ErrorKind::os ? code_ : 0; }
    // The call an os error came from; empty for every other kind.
    const std::string& failed_call() const { return call_; }
    // SQLite's extended result code of a database error (SQLITE_BUSY is 5), 0 for every other kind.
    int database_code() const { return kind_ == ErrorKind::database ? code_ : 0; }

    // "msg", then a blank line, "Caused by:" and the cause lines when there are causes.
    std::string report() const;

    bool operator==(const Error&) const = default;

private:
    std::vector<std::string> chain_;
    ErrorKind kind_ = ErrorKind::other;
    int code_ = 0;  // errno, or SQLite's code
    std::string call_;
};

// std::expected<T, Error>, which a caller may not drop unread: a failure nobody looks at is a
// failure lost. Where one is dropped on purpose, a (void) cast says so, with the reason beside it.
template <typename T>
class [[nodiscard]] Result : public std::expected<T, Error> {
public:
    using std::expected<T, Error>::expected;
    Result() = default;
    Result(std::expected<T, Error> result) : std::expected<T, Error>(std::move(result)) {}
};

[[nodiscard]] inline std::unexpected<Error> fail(std::string message, ErrorKind kind = ErrorKind::other) {
    return std::unexpected<Error>(Error(std::move(message), kind));
}

[[nodiscard]] inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

[[nodiscard]] inline std::unexpected<Error> fail_os(int errnum, std::string call) {
    return std::unexpected<Error>(Error::os(errnum, std::move(call)));
}

// `result` unchanged, or its error with `step` as the new top message: what failed names itself
// on the way up, "measure the disk" above "Permission denied (os error 13)".
template <typename T>
Result<T> in_step(Result<T> result, std::string_view step) {
    if (!result) return fail(std::move(result).error().context(std::string(step)));
    return result;
}

}  // namespace kuzo

// Declares `name` as the Result of `expr`, or returns its error unchanged from the enclosing
// function: KUZO_TRY(space, in_step(disk(), "measure the disk")); then space->free.
#define KUZO_TRY(name, expr) \
    auto name = (expr);      \
    if (!name) return ::kuzo::fail(std::move(name).error())
