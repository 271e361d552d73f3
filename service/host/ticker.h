// The engine's 250 ms ticker: ticks on a fixed grid, so the period does not
// drift by the length of each tick. A tick that runs long is followed by one
// tick at once; the grid points it overran are dropped, not made up.
#pragma once

#include <chrono>

#include "common/clock.h"

namespace ostrel::host {

inline constexpr std::chrono::milliseconds kTickPeriod{250};

// When the tick after the one due at `due` runs, given that the tick ended at
// `now`: the next grid point while on time, else the latest grid point that
// has passed (which runs at once).
SteadyTime NextTick(SteadyTime due, SteadyTime now, std::chrono::nanoseconds period);

}  // namespace ostrel::host
