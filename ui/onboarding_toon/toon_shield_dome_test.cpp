/*
 * Tests the dome's geometry helpers, the widget's choice of rings and flash for each combination
 * of progress and flags, and the colours paint() leaves on a black image. The widget tests show a
 * parent so that showEvent() runs and starts the animations. The flash test drives the animation's
 * time by hand.
 */
#include "ui/onboarding_toon/toon_shield_dome.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QVariantAnimation>

#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

// The frame's top is negative, which places the dome's apex above the painted image.
const QRectF kFrame(0, -283.2, 390, 693.33);

class ToonShieldDomeTest : public testing::QtAppTest {};

TEST_F(ToonShieldDomeTest, DomeAndRimGeometry) {
  const QPolygonF dome = domePainter::dome(kFrame);
  ASSERT_EQ(dome.size(), 97);
  // These are the same ratios ellipseOf() applies, written out by hand.
  const double cx = 0.475 * 390, cy = -283.2 + 0.8 * 693.33, rx = 0.45 * 390, ry = 0.6 * 693.33;
  EXPECT_NEAR(dome.front().x(), cx - rx, 1e-6);
  EXPECT_NEAR(dome.front().y(), cy, 1e-6);
  // Index 48 is angle π/2, the apex.
  EXPECT_NEAR(dome[48].x(), cx, 1e-6);
  EXPECT_NEAR(dome[48].y(), cy - ry, 1e-6);
  EXPECT_NEAR(dome.back().x(), cx + rx, 1e-6);

  struct Case {
    double level;
    int steps;
  };
  // 0.5 × 48 = 24 exactly. 1.5 × 48 = 72 is capped to 48.
  for (const Case c : {Case{0, 0}, Case{0.01, 0}, Case{0.5, 24}, Case{0.99, 48}, Case{1, 48}, Case{1.5, 48}}) {
    SCOPED_TRACE(c.level);
    EXPECT_EQ(domePainter::rimSteps(c.level), c.steps);
  }
  // At 48 steps the two halves meet at the top.
  const QPolygonF left = domePainter::rimHalf(kFrame, 48, false), right = domePainter::rimHalf(kFrame, 48, true);
  ASSERT_EQ(left.size(), 49);
  EXPECT_NEAR(left.front().x(), cx - rx, 1e-6);
  EXPECT_NEAR(right.front().x(), cx + rx, 1e-6);
  // The right half is the left mirrored about the centre, so at the apex both x values equal cx.
  EXPECT_NEAR(left.back().x(), right.back().x(), 1e-6);
  EXPECT_NEAR(left.back().y(), cy - ry, 1e-6);
  EXPECT_EQ(domePainter::rimHalf(kFrame, 12, false).size(), 13);

  const domePainter::Ring ring = domePainter::ring(kFrame, 0.5, 1);
  // 0.5 + 1/3 is below 1, so fmod leaves it as it is.
  EXPECT_NEAR(ring.phase, 0.5 + 1 / 3.0, 1e-9);
  EXPECT_NEAR(ring.radius, ring.phase * rx * 0.95 + 30, 1e-9);
  EXPECT_NEAR(ring.opacity, (1 - ring.phase) * 0.8, 1e-9);
}

TEST_F(ToonShieldDomeTest, RingsWhileWorkingOneFlashAtCompletion) {
  struct Case {
    const char* name;
    double progress;
    bool complete;
    bool reducedMotion;
    double level;
    bool rings;
    bool flash;
  };
  const Case cases[] = {{"at 0", 0, false, false, 0, true, false},
                        {"halfway", 0.5, false, false, 0.5, true, false},
                        {"past the end", 1.4, false, false, 1, true, false},
                        {"complete", 0.7, true, false, 1, false, true},
                        {"reduced motion", 0.5, false, true, 0.5, false, false},
                        {"complete, reduced motion", 0.5, true, true, 1, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget parent;
    auto* dome = new ToonShieldDome(kFrame, c.progress, c.complete, c.reducedMotion, &parent);
    // Showing the parent delivers the child's first show, and that evaluate() starts the
    // animations.
    parent.resize(390, 300);
    dome->resize(390, 300);
    parent.show();
    const ToonDomeInputs in = dome->painterInputs();
    EXPECT_NEAR(in.level, c.level, 1e-9);
    EXPECT_EQ(in.complete, c.complete);
    EXPECT_EQ(in.rings.has_value(), c.rings);
    EXPECT_EQ(in.flash.has_value(), c.flash);
    EXPECT_EQ(dome->ringsRunning(), c.rings);
    if (c.rings) {
      EXPECT_EQ(dome->rings()->duration(), kToonDomeRingsMs);
    }
    if (c.flash) {
      EXPECT_EQ(dome->flash()->duration(), kToonDomeFlashMs);
    }
  }
}

TEST_F(ToonShieldDomeTest, CompletionStopsTheRingsAndFlashesOnce) {
  QWidget parent;
  auto* dome = new ToonShieldDome(kFrame, 0.6, false, false, &parent);
  dome->resize(390, 300);
  parent.show();
  ASSERT_TRUE(dome->ringsRunning());
  // A flag change after the first show re-evaluates, which stops the rings and starts the flash.
  dome->setInputs(kFrame, 0.9, true, false);
  EXPECT_FALSE(dome->ringsRunning());
  EXPECT_EQ(dome->flash()->state(), QAbstractAnimation::Running);
  // Setting the time to the full duration ends the single run.
  dome->flash()->setCurrentTime(kToonDomeFlashMs);
  EXPECT_EQ(dome->flash()->state(), QAbstractAnimation::Stopped);
  // Not again on a later change.
  dome->setInputs(kFrame, 0.9, false, false);
  dome->setInputs(kFrame, 1, true, false);
  EXPECT_EQ(dome->flash()->state(), QAbstractAnimation::Stopped);
}

// The painted fill and rim: nothing at level 0, the accent once complete, and
// white over the dome while the flash is young.
TEST_F(ToonShieldDomeTest, PaintedColours) {
  auto paint = [](const ToonDomeInputs& in) {
    QImage image(390, 300, QImage::Format_ARGB32_Premultiplied);
    // A black background makes any tint from the dome measurable.
    image.fill(Qt::black);
    QPainter painter(&image);
    domePainter::paint(painter, image.size(), in);
    return image;
  };
  // This point lies above the ellipse's base line near its centre, so it is inside the filled
  // shape.
  const QPoint inside(185, 200);
  // Point 6 of the full left half lies on the rim's stroke.
  const QPoint onTheRim = domePainter::rimHalf(kFrame, 48, false)[6].toPoint();
  ToonDomeInputs in{kFrame, 0, false, std::nullopt, std::nullopt};
  // At level 0 the fill has alpha 0 and the rim has no steps, so the pixel stays black.
  EXPECT_EQ(paint(in).pixel(inside), QColor(Qt::black).rgb());

  in.level = 1;
  in.complete = true;
  const QImage complete = paint(in);
  const QColor fill = complete.pixelColor(inside);
  EXPECT_GT(fill.green(), fill.red());  // tinted by the accent
  EXPECT_GT(fill.green(), 0);
  const QColor rim = complete.pixelColor(onTheRim);
  EXPECT_GT(rim.green(), 150);

  // At value 0 the white overlay is at its strongest, 0.55.
  in.flash = 0.0;
  const QColor flashed = paint(in).pixelColor(inside);
  EXPECT_GT(flashed.red(), 100);  // white over the dome
  in.flash = 1.0;
  // Value 1 skips the flash, so the pixel matches the unflashed fill exactly.
  EXPECT_EQ(paint(in).pixelColor(inside), fill);
}

}  // namespace
}  // namespace ostrel::ui
