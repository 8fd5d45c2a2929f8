#pragma once

// The app's sense of elapsed time, read where a wait must end on time even when the
// run loop's timer for it fires late: the end of the failure mark. A steady clock, or
// one a test steps by hand.

namespace kuzo::tray {

// Seconds since some fixed point.
double clock_seconds();

// Tests only: the clock reads `source` from now on; nullptr brings the steady clock back.
void set_clock(double (*source)());

}  // namespace kuzo::tray
