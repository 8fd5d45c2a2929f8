#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>

#include "common/error.hpp"
#include "history/typed_row.hpp"

namespace kuzo::history {

template <typename T>
struct AsResult {
    using type = Result<T>;
};
template <typename T>
struct AsResult<Result<T>> {
    using type = Result<T>;
};

// `work()` on the history, with what it throws as the error: SQLite's message with its extended
// result code, a stored value of the wrong type ("stored bytes is not an integer") or the JSON
// library's message. `work` returns a value, a Result or nothing.
template <typename Work>
auto guarded(Work&& work) -> typename AsResult<std::invoke_result_t<Work&>>::type {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
            work();
            return {};
        } else {
            return work();
        }
    } catch (const SQLite::Exception& e) {
        return fail(Error::database(e.what(), e.getExtendedErrorCode()));
    } catch (const Row::TypeError& e) {
        return fail(std::string("stored ") + e.column + " is not " + e.wanted);
    } catch (const nlohmann::json::exception& e) {
        return fail(e.what());
    }
}

}  // namespace kuzo::history
