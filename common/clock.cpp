/*
 * Supplies a single process-wide real clock and a fake clock whose steady and wall readings start
 * at fixed offsets and move together, under one mutex, only through Advance.
 */
#include "common/clock.h"

namespace ostrel {

const Clock& SystemClock::Get() {
  static const SystemClock clock;
  return clock;
}

FakeClock::FakeClock()
    : steady_(SteadyTime{} + std::chrono::hours(1000)),
      wall_(WallTime{} + std::chrono::seconds(1'800'000'000)) {}

SteadyTime FakeClock::Now() const {
  std::lock_guard lock(mu_);
  return steady_;
}

WallTime FakeClock::WallNow() const {
  std::lock_guard lock(mu_);
  return wall_;
}

void FakeClock::Advance(std::chrono::nanoseconds d) {
  std::lock_guard lock(mu_);
  steady_ += d;
  // The wall reading is truncated to system_clock's resolution, while the steady reading takes the
  // full nanoseconds.
  wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
}

}  // namespace ostrel
