#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string_view>

#include "common/error.hpp"
#include "plan/selection.hpp"

namespace kuzo::clean {

// Echoes "$ program args", runs it with inherited streams and reports a failure to start
// or an unsuccessful exit on standard error. Never fails.
void run_managed(std::string_view program, std::initializer_list<std::string_view> args);

// Homebrew, Docker and Xcode simulator clean-ups through their own tools, less the steps `skip`
// names; none starts once `stop` is set.
void run_external_cleaners(const plan::Selection& skip, const std::atomic<bool>* stop = nullptr);

}  // namespace kuzo::clean
