/*
 * Checks introPageLayout against a table of heights, including pictureSide for two full picture
 * sizes, 210 and 230.
 */
#include "ui/first_run/intro_page_layout.h"

#include <gtest/gtest.h>

namespace ostrel::ui {
namespace {

TEST(IntroPageLayoutTest, GlowPicturesAndGapFollowTheHeight) {
  const struct {
    double height;
    bool compact;
    // wave and dig are the expected sides for 210 and 230; at glow 210 both scale by 210/250,
    // giving 176.4 and 193.2.
    double glow, wave, dig, gap;
  } cases[] = {
      {900, false, 250, 210, 230, 18}, {700, false, 250, 210, 230, 18}, {640, false, 250, 210, 230, 18},
      {639, true, 250, 210, 230, 12},  {500, true, 210, 176.4, 193.2, 12}, {400, true, 110, 92.4, 101.2, 12},
      {362, true, 72, 60.48, 66.24, 12}, {300, true, 72, 60.48, 66.24, 12}, {0, true, 72, 60.48, 66.24, 12},
  };
  // At 639 the page is compact, yet 639 − 290 = 349 clamps to the full 250, so only the gap
  // changes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    const IntroPageLayout layout = introPageLayout(c.height);
    EXPECT_EQ(layout.compact, c.compact);
    EXPECT_DOUBLE_EQ(layout.glow, c.glow);
    // Near rather than exact, since glow / 250 * size can round.
    EXPECT_NEAR(layout.pictureSide(210), c.wave, 1e-9);
    EXPECT_NEAR(layout.pictureSide(230), c.dig, 1e-9);
    EXPECT_DOUBLE_EQ(layout.gap, c.gap);
  }
}

}  // namespace
}  // namespace ostrel::ui
