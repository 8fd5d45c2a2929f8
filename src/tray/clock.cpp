#include "tray/clock.hpp"

#include <chrono>

namespace kuzo::tray {
namespace {

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Main-thread state, like the rest of the application.
double (*clock_source)() = &steady_seconds;

}  // namespace

double clock_seconds() { return clock_source(); }

void set_clock(double (*source)()) { clock_source = source != nullptr ? source : &steady_seconds; }

}  // namespace kuzo::tray
