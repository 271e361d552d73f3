/*
 * Tests TunnelPainter's route helpers (pointAt, route, length) and what paint draws into a 375×400
 * image on white. Each paint test renders a fresh image, maps route fractions to pixels with
 * routeAt and at, and compares colours with near. Expected colours come from the design colours,
 * and overWhite blends them with the white ground where they are drawn translucent. The checks
 * cover the dots, the dug stroke, the coins with their outline and halo, and which field changes
 * ask for a repaint.
 */
#include "ui/pet/tunnel_painter.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <limits>

namespace ostrel::ui {
namespace {

// The image in painted has the same size, so a route point in world units falls on the pixel with
// those coordinates.
constexpr QSizeF kWorld(375, 400);
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

QImage painted(const TunnelPainter& painter) {
  QImage image(375, 400, QImage::Format_ARGB32);
  // White ground, so any pixel paint leaves alone reads as Qt::white in the checks.
  image.fill(Qt::white);
  QPainter p(&image);
  painter.paint(p, kWorld);
  return image;
}

// A colour at `alpha` over white, as the image stores it.
QColor overWhite(QColor colour, double alpha) {
  // Rounds the blend per channel: sand red 0xC0 = 192 at alpha 0.8 gives 192·0.8 + 255·0.2 =
  // 204.6, stored as 205.
  auto mix = [&](int c) { return int(std::lround(c * alpha + 255 * (1 - alpha))); };
  return QColor(mix(colour.red()), mix(colour.green()), mix(colour.blue()));
}

::testing::AssertionResult near(QColor actual, QColor expected, int tolerance = 3) {
  // Compares red, green and blue only, each within `tolerance`; alpha plays no part because the
  // image was filled opaque.
  if (std::abs(actual.red() - expected.red()) <= tolerance && std::abs(actual.green() - expected.green()) <= tolerance &&
      std::abs(actual.blue() - expected.blue()) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual.name().toStdString() << " is not " << expected.name().toStdString();
}

// Flooring picks the pixel that contains the point, so (183.6, 272.5) reads pixel (183, 272).
QColor at(const QImage& image, QPointF p) { return image.pixelColor(int(std::floor(p.x())), int(std::floor(p.y()))); }

// Unwrapped without a check: kWorld is a usable size, so pointAt answers for every finite
// fraction.
QPointF routeAt(double t) { return *TunnelPainter::pointAt(kWorld, t); }

TEST(TunnelPainterTest, PointAtFollowsTheArcLength) {
  struct Case {
    double t;
    QPointF expected;
  };
  // Fractions outside 0…1 clamp to the ends (-2 gives the start, 7 the end), and 0.5 is the middle
  // by arc length, not by curve parameter.
  for (const Case& c : {Case{0, {102, 188}}, Case{1, {296, 264}}, Case{0.5, {183.6, 272.5}}, Case{-2, {102, 188}},
                        Case{7, {296, 264}}}) {
    const std::optional<QPointF> p = TunnelPainter::pointAt(kWorld, c.t);
    ASSERT_TRUE(p) << c.t;
    EXPECT_NEAR(p->x(), c.expected.x(), 0.5) << c.t;
    EXPECT_NEAR(p->y(), c.expected.y(), 0.5) << c.t;
  }
  // The design units follow the size on each axis.
  const QPointF wide = *TunnelPainter::pointAt(QSizeF(750, 400), 1);
  // Doubling the width doubles x (296 becomes 592) and leaves y at 264.
  EXPECT_NEAR(wide.x(), 592, 0.5);
  EXPECT_NEAR(wide.y(), 264, 0.5);
  EXPECT_NEAR(TunnelPainter::length(kWorld), 237.5, 0.5);
}

TEST(TunnelPainterTest, UnusableSizesAndFractionsAnswerNone) {
  // Zero, negative, infinite or NaN on either axis makes pointAt answer none and route empty.
  for (QSizeF size : {QSizeF(0, 400), QSizeF(375, 0), QSizeF(-375, 400), QSizeF(kInf, 400), QSizeF(375, kNaN)}) {
    EXPECT_FALSE(TunnelPainter::pointAt(size, 0.5)) << size.width() << "x" << size.height();
    EXPECT_TRUE(TunnelPainter::route(size).isEmpty());
  }
  EXPECT_FALSE(TunnelPainter::pointAt(kWorld, kNaN));
  EXPECT_FALSE(TunnelPainter::pointAt(kWorld, kInf));
  // Nothing is painted for an unusable size.
  QImage image(10, 10, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  // Even with progress and coins set, a NaN width leaves every pixel white.
  TunnelPainter{.progress = 1, .coins = 3}.paint(p, QSizeF(kNaN, 10));
  // Ends painting before the pixels are read back.
  p.end();
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(image.pixel(x, y), qRgb(255, 255, 255));
}

TEST(TunnelPainterTest, RouteIsTheQuadraticCurve) {
  const QPainterPath route = TunnelPainter::route(kWorld);
  EXPECT_EQ(route.pointAtPercent(0), QPointF(102, 188));
  EXPECT_EQ(route.pointAtPercent(1), QPointF(296, 264));
  // Half way along the curve's parameter: ¼·p0 + ½·c + ¼·p1.
  const QPointF mid = route.pointAtPercent(0.5);
  // Solving ¼·p0 + ½·c + ¼·p1 = (195.5, 278) with p0 = (102, 188) and p1 = (296, 264) puts the
  // control point at (192, 330).
  EXPECT_NEAR(mid.x(), 195.5, 0.01);
  EXPECT_NEAR(mid.y(), 278, 0.01);
}

TEST(TunnelPainterTest, DotsEveryElevenPixels) {
  // The default painter has no progress and no coins, so only the dots are drawn.
  const QImage image = painted(TunnelPainter{});
  const double length = TunnelPainter::length(kWorld);
  const QColor sand = overWhite(QColor(0xC0, 0x9A, 0x68), 0.8);
  int dots = 0;
  // Dots sit at every 11 px of arc, d = 0, 11, …, 231; the next one, 242, would lie past the 237.5
  // length, which makes 22 dots.
  for (double d = 0; d < length; d += 11, ++dots) EXPECT_TRUE(near(at(image, routeAt(d / length)), sand)) << d;
  EXPECT_EQ(dots, 22);
  // Between two dots the ground shows.
  EXPECT_TRUE(near(at(image, routeAt(5.5 / length)), Qt::white));
}

TEST(TunnelPainterTest, DugPartIsAGreenStroke) {
  const QColor green(0x19, 0xB8, 0x95);
  const double length = TunnelPainter::length(kWorld);
  // Off the dots, so only the stroke can colour these points.
  const double between = 5.5 / length;
  {
    const QImage image = painted(TunnelPainter{.progress = 0});
    // At progress 0 no stroke is drawn, even at points between dots.
    for (double t : {between, 0.5 + between}) EXPECT_FALSE(near(at(image, routeAt(t)), green)) << t;
  }
  {
    // A progress above 1 strokes the whole route, up to 0.999 of its length.
    const QImage image = painted(TunnelPainter{.progress = 1.4});
    for (double t : {between, 0.5, 0.999}) EXPECT_TRUE(near(at(image, routeAt(t)), green)) << t;
    // 5 px wide: 2 px beside the line still green, 4 px beside it not.
    const QPointF p = routeAt(0.5), q = routeAt(0.51);
    // Turns the short chord from 0.5 to 0.51 by 90° and scales it to unit length, giving a step
    // across the line.
    QPointF normal(-(q - p).y(), (q - p).x());
    normal /= std::hypot(normal.x(), normal.y());
    // 1.5 px off the line is inside the 2.5 px half-width; 4.5 px is outside it.
    EXPECT_TRUE(near(at(image, p + normal * 1.5), green));
    EXPECT_TRUE(near(at(image, p + normal * 4.5), Qt::white));
    // Round cap: the stroke reaches past the end by half its width.
    EXPECT_TRUE(near(at(image, QPointF(296 + 1.2, 264)), green, 40));
  }
  {
    const QImage image = painted(TunnelPainter{.progress = 0.5});
    // Progress 0.5 strokes up to the midpoint: 0.25 is green and 0.75 plus half a dot gap is not.
    EXPECT_TRUE(near(at(image, routeAt(0.25)), green));
    EXPECT_FALSE(near(at(image, routeAt(0.75 + between)), green));
  }
}

TEST(TunnelPainterTest, CoinsSplitTheRouteEvenly) {
  const QColor gold(0xFF, 0xC9, 0x5E);
  const double length = TunnelPainter::length(kWorld);
  // A zero or negative coin count draws no coin.
  for (int coins : {0, -3}) {
    const QImage image = painted(TunnelPainter{.coins = coins});
    for (int i = 1; i <= 8; ++i) EXPECT_FALSE(near(at(image, routeAt(i / 9.0)), gold)) << coins << " " << i;
  }
  const QImage twelve = painted(TunnelPainter{.coins = 12});
  // Twelve coins still give gold at each of the eight inner ninths of the route.
  for (int i = 1; i <= 8; ++i) EXPECT_TRUE(near(at(twelve, routeAt(i / 9.0)), gold)) << i;
  // Neighbouring ninths lie about 26.4 px apart along the arc.
  EXPECT_NEAR(length / 9, 237.5 / 9, 0.1);
  // The outline: 1 px in the darker gold at the coin's radius.
  const QPointF c = routeAt(1 / 9.0);
  // The wide tolerance of 60 allows for antialiasing on the 1 px outline.
  EXPECT_TRUE(near(at(twelve, c + QPointF(0, -3.2)), QColor(0xDD, 0x9C, 0x33), 60));

  // The halo only when arrived, 5 px from the centre (outside the coin).
  const QPointF p = routeAt(4 / 9.0), q = routeAt(4 / 9.0 + 0.01);
  QPointF normal(-(q - p).y(), (q - p).x());
  normal /= std::hypot(normal.x(), normal.y());
  const QColor halo = overWhite(gold, 0.35);
  // With 8 coins, 4/9 is a coin's centre, and 5 px across the route from it lies in the halo.
  const QImage glowing = painted(TunnelPainter{.coins = 8, .glow = true});
  EXPECT_TRUE(near(at(glowing, p + normal * 5), halo));
  // The same point without glow stays white, so the halo comes only from glow.
  EXPECT_TRUE(near(at(twelve, p + normal * 5), Qt::white));
  // Three coins: at quarters.
  const QImage three = painted(TunnelPainter{.coins = 3});
  // Coins split the route into coins + 1 equal parts, so three coins sit at the quarters.
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(near(at(three, routeAt(i / 4.0)), gold)) << i;
}

TEST(TunnelPainterTest, RepaintsOnlyForAChangedValue) {
  const TunnelPainter base{.progress = 0.4, .coins = 3, .glow = false};
  EXPECT_FALSE(base.shouldRepaint(base));
  EXPECT_TRUE((TunnelPainter{.progress = 0.5, .coins = 3}).shouldRepaint(base));
  EXPECT_TRUE((TunnelPainter{.progress = 0.4, .coins = 4}).shouldRepaint(base));
  EXPECT_TRUE((TunnelPainter{.progress = 0.4, .coins = 3, .glow = true}).shouldRepaint(base));
}

}  // namespace
}  // namespace ostrel::ui
