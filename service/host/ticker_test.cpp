#include "service/host/ticker.h"

#include <gtest/gtest.h>

namespace ostrel::host {
namespace {

using namespace std::chrono_literals;

TEST(NextTick, KeepsTheGridAndDropsOverrunTicks) {
  const SteadyTime t0{};
  struct Case {
    std::chrono::milliseconds due, ended, next;
  };
  const Case cases[] = {
      {0ms, 0ms, 250ms},      // an instant tick: the next grid point
      {0ms, 40ms, 250ms},     // a 40 ms tick does not push the next one back
      {250ms, 499ms, 500ms},  // just in time
      {0ms, 250ms, 250ms},    // ended on the next point: it runs at once
      {0ms, 600ms, 500ms},    // overran two points: one at once, 250 dropped
      {500ms, 1400ms, 1250ms},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NextTick(t0 + c.due, t0 + c.ended, kTickPeriod) - t0, std::chrono::nanoseconds(c.next))
        << c.due.count() << " " << c.ended.count();
  }
  // After the tick that ran at once, the grid goes on from where it was.
  EXPECT_EQ(NextTick(t0 + 500ms, t0 + 610ms, kTickPeriod) - t0, std::chrono::nanoseconds(750ms));
}

}  // namespace
}  // namespace ostrel::host
