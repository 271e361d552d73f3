/*
 * Drives the network dot with virtual time, checking the pulse values over one cycle and checking
 * that an inactive dot, or one under reduced motion, stays still with no timer.
 */
#include "ui/onboarding_toon/toon_net_dot.h"

#include <gtest/gtest.h>

#include "ui/foundation/platform_look.h"
#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;

class ToonNetDotTest : public testing::QtAppTest {
 protected:
  // The second test writes the shared reduced-motion value, so each test ends by calling
  // PlatformLook::refresh.
  ~ToonNetDotTest() override { PlatformLook::refresh(); }
  VirtualTime time;
};

TEST_F(ToonNetDotTest, PulsesThereAndBackEveryHalfSecond) {
  ToonNetDot dot(Qt::red, true, time);
  EXPECT_TRUE(dot.pulsing());
  EXPECT_EQ(dot.size(), QSize(8, 8));
  // The steps add up: c is 0.5 at 250 ms, peaks at 1 at 500 ms, falls back to 0 at 1000 ms, and
  // reaches 1 again at 1500 ms.
  const std::pair<std::chrono::milliseconds, double> cases[] = {
      {0ms, 0.0}, {250ms, 0.5}, {250ms, 1.0}, {250ms, 0.5}, {250ms, 0.0}, {500ms, 1.0},
  };
  for (const auto& [step, expected] : cases) {
    time.advance(step);
    EXPECT_NEAR(dot.c(), expected, 1e-9) << step.count();
  }
  // At 2000 ms the phase is 0, so c = 0 gives the smallest and faintest dot.
  time.advance(500ms);  // back at the start of a cycle
  EXPECT_NEAR(dot.scale(), 0.75, 1e-9);
  EXPECT_NEAR(dot.opacity(), 0.5, 1e-9);
  time.advance(500ms);
  EXPECT_NEAR(dot.scale(), 1.0, 1e-9);
  EXPECT_NEAR(dot.opacity(), 1.0, 1e-9);
}

TEST_F(ToonNetDotTest, StillAtFullSizeWhenNotCheckingOrWithReducedMotion) {
  ToonNetDot idle(Qt::green, false, time);
  time.advance(250ms);
  EXPECT_FALSE(idle.pulsing());
  EXPECT_EQ(idle.c(), 1.0);
  EXPECT_EQ(idle.scale(), 1.0);
  // sync stopped the timer, so virtual time holds no wake-up for it.
  EXPECT_EQ(time.pendingWakeUps(), 0) << "a still dot keeps no timer";

  PlatformLook::reducedMotion().setValue(true);
  ToonNetDot calm(Qt::red, true, time);
  time.advance(250ms);
  EXPECT_FALSE(calm.pulsing());
  EXPECT_EQ(calm.opacity(), 1.0);

  PlatformLook::reducedMotion().setValue(false);
  // Created inactive, this dot starts its pulse clock only when setActive(true) is called, so 250
  // ms later c is 0.5.
  ToonNetDot later(Qt::red, false, time);
  later.setActive(true);
  time.advance(250ms);
  EXPECT_NEAR(later.c(), 0.5, 1e-9);
  later.setActive(false);
  EXPECT_EQ(later.c(), 1.0);
}

}  // namespace
}  // namespace ostrel::ui
