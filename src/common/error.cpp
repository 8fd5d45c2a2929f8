/*
 * Builds errors and prints them. Context goes in at the front of chain_, which runs from outermost
 * to innermost, and leaves the kind, code and call untouched.
 */
#include "common/error.hpp"

#include <fmt/format.h>

#include <cstring>

namespace kuzo {

Error Error::os(int errnum, std::string call) {
    Error error(fmt::format("{} (os error {})", std::strerror(errnum), errnum), ErrorKind::os);
    error.code_ = errnum;
    error.call_ = std::move(call);
    return error;
}

Error Error::database(std::string message, int code) {
    Error error(std::move(message), ErrorKind::database);
    error.code_ = code;
    return error;
}

Error Error::context(std::string message) && {
    chain_.insert(chain_.begin(), std::move(message));
    return std::move(*this);
}

// Works on a copy, so this error stays as it was; the cast to an rvalue picks the other overload
// instead of calling this one again.
Error Error::context(std::string message) const& {
    Error copy = *this;
    return std::move(copy).context(std::move(message));
}

std::string Error::report() const {
    std::string out = message();
    if (chain_.size() == 1) return out;
    out += "\n\nCaused by:";
    // A single cause is printed without a number; two or more are numbered from 0.
    if (chain_.size() == 2) {
        out += "\n    " + chain_[1];
        return out;
    }
    for (std::size_t i = 1; i < chain_.size(); ++i) {
        out += fmt::format("\n{:>5}: {}", i - 1, chain_[i]);
    }
    return out;
}

}  // namespace kuzo
