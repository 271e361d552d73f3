#include "ui/theme/toon_curves.h"

#include <gtest/gtest.h>

namespace ostrel::ui {
namespace {

// The overshoot passes its end value on the way and settles on it; the others
// stay within their ends, symmetric where the curve is.
TEST(ToonCurvesTest, EndsAndShapes) {
  struct Case {
    const char* name;
    QEasingCurve curve;
    bool overshoots;
  };
  const Case cases[] = {{"overshoot", toonCurves::overshoot(), true},
                        {"easeInOut", toonCurves::easeInOut(), false},
                        {"easeIn", toonCurves::easeIn(), false},
                        {"easeOut", toonCurves::easeOut(), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(c.curve.valueForProgress(0), 0, 1e-6);
    EXPECT_NEAR(c.curve.valueForProgress(1), 1, 1e-6);
    double highest = 0;
    for (int i = 0; i <= 100; ++i) highest = std::max(highest, c.curve.valueForProgress(i / 100.0));
    if (c.overshoots) {
      EXPECT_GT(highest, 1.05);
    } else {
      EXPECT_LE(highest, 1.0 + 1e-6);
    }
  }
  EXPECT_NEAR(toonCurves::easeInOut().valueForProgress(0.5), 0.5, 1e-3);
  EXPECT_LT(toonCurves::easeIn().valueForProgress(0.5), 0.5);
  EXPECT_GT(toonCurves::easeOut().valueForProgress(0.5), 0.5);
}

}  // namespace
}  // namespace ostrel::ui
