/*
 * Computes the ticker's next grid point and drops the points that a long tick overran.
 */
#include "service/host/ticker.h"

namespace ostrel::host {

SteadyTime NextTick(SteadyTime due, SteadyTime now, std::chrono::nanoseconds period) {
  const SteadyTime next = due + period;
  if (next > now) return next;
  return due + ((now - due) / period) * period;
}

}  // namespace ostrel::host
