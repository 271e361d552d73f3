/*
 * Checks PetScene against the layout's numbers and against its own pixels at a 375-pixel width,
 * where one design unit is one pixel. Virtual time and an animation clock let each test set
 * inputs, advance by exact amounts and read the transitions half way or after they end. Geometry
 * for other sizes and collapses comes straight from petSceneLayout. Pixel checks grab the widget
 * and map world points through toOuter. Paint counters and an event filter on paint events show
 * what a change or the drifting cloud repaints.
 */
#include "ui/pet/pet_scene.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QPaintEvent>
#include <QTest>

#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/pet/testing/animation_clock.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;

class PetSceneTest : public testing::QtAppTest {
 protected:
  void SetUp() override {
    testing::useBuildAssetFolder();
    scene.resize(375, 400);
    scene.show();
  }

  VirtualTime time;
  testing::AnimationClock clock{time};
  // The random source always returns 0.5, so bursts come out the same in every run.
  PetScene scene{nullptr, [] { return 0.5; }};

  // Copies the current inputs and swaps only the frame, so a pose change keeps the label, the
  // collapse and the callback.
  PetSceneInputs with(PetFrame frame) {
    PetSceneInputs in = scene.inputs();
    in.frame = std::move(frame);
    return in;
  }
};

void expectRect(const QRectF& actual, const QRectF& expected, double tolerance = 0.01) {
  EXPECT_NEAR(actual.x(), expected.x(), tolerance);
  EXPECT_NEAR(actual.y(), expected.y(), tolerance);
  EXPECT_NEAR(actual.width(), expected.width(), tolerance);
  EXPECT_NEAR(actual.height(), expected.height(), tolerance);
}

TEST_F(PetSceneTest, BoxesOfTheFullScene) {
  const PetSceneLayout l = scene.geometry();
  EXPECT_DOUBLE_EQ(l.s, 1);
  // At 375 × 400, 400 / 2 − 230 = −30, so the world starts 30 px above the widget.
  EXPECT_DOUBLE_EQ(l.worldTop, -30);
  EXPECT_EQ(l.toOuter.map(QPointF(0, 0)), QPointF(0, -30));
  expectRect(l.homeBox, {43, 102.32, 118, 118});
  expectRect(l.destinationBox, {237, 178.32, 118, 118});
  // The tent at the box's right edge, 46 below its top.
  EXPECT_NEAR(scene.tentRect().right(), l.destinationBox.right(), 0.01);
  EXPECT_NEAR(scene.tentRect().top(), l.destinationBox.top() + 46, 0.01);
  // The chip: 6 below the top inset, 12 from the right edge.
  expectRect(l.settingsChip, {375 - 12 - 36, 6, 36, 36});
  // At 375 wide the chip's x is 375 − 12 − 36 = 327; an inset of 20 moves it down to 26.
  EXPECT_EQ(scene.settingsChip()->geometry(), QRect(327, 6, 36, 36));
  scene.setTopInset(20);
  EXPECT_EQ(scene.settingsChip()->geometry(), QRect(327, 26, 36, 36));
  // At twice the width everything doubles; a low box shifts the world up.
  const PetSceneLayout big = petSceneLayout(QSizeF(750, 400), 0);
  EXPECT_DOUBLE_EQ(big.s, 2);
  // s = 2 raises the threshold to 460, so a 400-high box shifts by −260, while a 600-high box
  // gives 300 − 230 > 0 and no shift.
  EXPECT_DOUBLE_EQ(big.worldTop, 200 - 460);
  expectRect(big.homeBox, {86, 204.64, 236, 236});
  EXPECT_DOUBLE_EQ(petSceneLayout(QSizeF(375, 600), 0).worldTop, 0);
}

TEST_F(PetSceneTest, CollapseScalesAboutThePivotAndMovesUp) {
  auto layout = [&](double c) { return petSceneLayout(QSizeF(375, 400), c); };
  const QTransform one = layout(1).toOuter;
  EXPECT_EQ(one.map(QPointF(187.5, 258)), QPointF(187.5, 258 - 172));
  const QPointF corner = one.map(QPointF(0, 0));
  // A corner is pushed away from the pivot by the factor 1.1: x = 187.5 − 206.25, and y is also
  // lifted by the 172.
  EXPECT_NEAR(corner.x(), 187.5 - 187.5 * 1.1, 1e-9);
  EXPECT_NEAR(corner.y(), 258 - 258 * 1.1 - 172, 1e-9);
  // Collapse outside 0..1 is clamped, so 2 acts as 1 and −1 acts as 0.
  EXPECT_EQ(layout(2).toOuter, one);
  EXPECT_EQ(layout(-1).toOuter, layout(0).toOuter);
  // Half way: the shift is halved too.
  const PetSceneLayout half = layout(0.5);
  EXPECT_DOUBLE_EQ(half.worldTop, -15);
  // The pivot is fixed under the scale, so it only moves up by 172 · 0.5 = 86 and by the halved
  // shift of 15.
  EXPECT_NEAR(half.toOuter.map(QPointF(187.5, 258)).y(), 258 - 86 - 15, 1e-9);
}

TEST_F(PetSceneTest, LabelPillUnderTheDestination) {
  PetSceneInputs in = scene.inputs();
  in.destinationLabel = "Berlin";
  scene.setInputs(in);
  const QRectF box = scene.geometry().destinationBox;
  const QRectF label = scene.labelRect();
  EXPECT_NEAR(label.bottom(), box.bottom() + 6, 0.01);
  EXPECT_NEAR(label.center().x(), box.center().x(), 0.01);
  const QFont font = scene.labelFont();
  // pointSizeF is in points; multiplying by the logical dpi over 72 gives the size in pixels.
  EXPECT_NEAR(font.pointSizeF() * scene.logicalDpiY() / 72.0, 10.5, 0.01);
  EXPECT_EQ(font.weight(), 800);

  const QImage image = scene.grab().toImage();
  // White at 92 % near the pill's left end; the text's colour somewhere inside.
  const QPointF edge = scene.geometry().toOuter.map(QPointF(label.left() + 4, label.center().y()));
  const QColor pill = image.pixelColor(edge.toPoint());
  EXPECT_GE(pill.red(), 230);
  EXPECT_GE(pill.green(), 230);
  bool text = false;
  // Label coordinates are world pixels, so every sample in the pill is mapped through toOuter into
  // the image until one lies within 12 of each channel of the text colour.
  for (int x = int(label.left()); x < int(label.right()) && !text; ++x)
    for (int y = int(label.top()); y < int(label.bottom()) && !text; ++y) {
      const QColor c = image.pixelColor(scene.geometry().toOuter.map(QPointF(x, y)).toPoint());
      text = std::abs(c.red() - 0x37) < 12 && std::abs(c.green() - 0x56) < 12 && std::abs(c.blue() - 0x6E) < 12;
    }
  EXPECT_TRUE(text);

  in.destinationLabel = "";
  scene.setInputs(in);
  EXPECT_TRUE(scene.labelRect().isEmpty());
  EXPECT_FALSE(scene.tentRect().isEmpty());
}

TEST_F(PetSceneTest, SettingsChipClicks) {
  int clicks = 0;
  PetSceneInputs in = scene.inputs();
  in.onSettings = [&] { ++clicks; };
  scene.setInputs(in);
  EXPECT_EQ(scene.settingsChip()->cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseClick(scene.settingsChip(), Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  // Drawn white at 88 % on the map.
  const QImage image = scene.grab().toImage();
  // (345, 10) lies inside the chip's box, 327..363 by 6..42.
  const QColor chip = image.pixelColor(345, 10);
  EXPECT_GE(chip.red(), 215);
}

TEST_F(PetSceneTest, PetPlacedByPose) {
  // The home pose: left −46, bottom 38 in the hole's box, 90 wide.
  expectRect(scene.petRect(), {-46, 118 - 38 - 90, 90, 90});
  EXPECT_DOUBLE_EQ(scene.homeHoleOpacity(), 1);

  // In the hole: fixed, whatever the offset; the hole's picture fades out.
  PetFrame inHole = petFrames::butt();
  // An offset far from zero shows that the hole ignores it: the box becomes {10, −2, 98, 98}.
  inHole.offset = QPointF(40, 40);
  scene.setInputs(with(inHole));
  clock.advance(150ms);
  EXPECT_NEAR(scene.homeHoleOpacity(), 0.5, 0.02);
  clock.advance(200ms);
  expectRect(scene.petRect(), {10, 118 - 22 - 98, 98, 98});
  EXPECT_DOUBLE_EQ(scene.homeHoleOpacity(), 0);

  // A pose change moves over the frame's duration with its curve.
  scene.setInputs(with(petFrames::home()));
  // 400 ms let the move back home finish, so the leap starts from the home box.
  clock.advance(400ms);
  scene.setInputs(with(petFrames::leap()));
  clock.advance(95ms);
  // At 95 ms the leap is half way, so the expected top lies between the two boxes' tops at the
  // ease-in value for 0.5.
  const double p = petCurves::easeIn().valueForProgress(0.5);
  const QRectF from = petPoseRect(petFrames::home(), 1), to = petPoseRect(petFrames::leap(), 1);
  EXPECT_NEAR(scene.petRect().y(), from.y() + (to.y() - from.y()) * p, 0.6);
  clock.advance(100ms);
  // x = 28 − 46 = −18; the bottom is 50 higher than home's: y = 118 − 88 − 90 = −60.
  expectRect(scene.petRect(), {28 - 46, 118 - (38 + 50) - 90, 90, 90});

  // The pop: 1 ms to the small start, then 550 ms with an overshoot.
  scene.setInputs(with(petFrames::popStart(true)));
  clock.advance(2ms);
  EXPECT_DOUBLE_EQ(scene.petScale(), 0.2);
  scene.setInputs(with(petFrames::popEnd(true)));
  clock.advance(275ms);
  // 275 ms is half of the 550 ms pop, and ease-out-back is already past 1 at that point.
  EXPECT_NEAR(scene.petScale(), 0.2 + 0.8 * petCurves::easeOutBack().valueForProgress(0.5), 0.02);
  EXPECT_GT(scene.petScale(), 1.0);  // overshoots
  clock.advance(300ms);
  EXPECT_DOUBLE_EQ(scene.petScale(), 1.0);

  // Hidden and shown over 150 ms.
  scene.setInputs(with(petFrames::away()));
  clock.advance(75ms);
  EXPECT_NEAR(scene.petOpacity(), 0.5, 0.02);
  clock.advance(80ms);
  EXPECT_DOUBLE_EQ(scene.petOpacity(), 0);
}

TEST_F(PetSceneTest, PeekRisesWhenArrived) {
  EXPECT_DOUBLE_EQ(scene.peekOpacity(), 0);
  const QRectF box = scene.geometry().destinationBox;
  // The anchor is 0.64 of the half side below the box's centre, 37.76 px at s = 1; before arrival
  // the peek is the box scaled 0.7 towards it.
  const QPointF anchor(box.center().x(), box.center().y() + 0.64 * 59);
  expectRect(scene.peekRect(), QRectF(anchor + (box.topLeft() - anchor) * 0.7, box.size() * 0.7));
  PetSceneInputs in = scene.inputs();
  in.arrived = true;
  scene.setInputs(in);
  clock.advance(150ms);
  EXPECT_NEAR(scene.peekOpacity(), 0.5, 0.02);
  EXPECT_NEAR(scene.destinationHoleOpacity(), 0.5, 0.02);
  clock.advance(400ms);
  EXPECT_DOUBLE_EQ(scene.peekOpacity(), 1);
  expectRect(scene.peekRect(), box);
}

TEST_F(PetSceneTest, CloudDriftsAcrossEvery38Seconds) {
  const QRectF at0 = scene.cloudRect();
  EXPECT_NEAR(at0.width(), 96, 0.01);
  EXPECT_NEAR(at0.top(), 188, 0.01);
  clock.advance(19000ms, 100ms);
  EXPECT_NEAR(scene.cloudClock(), 0.5, 0.002);
  // One 38 s round covers 375 + 240 = 615 px, so half a round is 307.5 px.
  EXPECT_NEAR(scene.cloudRect().left() - at0.left(), 0.5 * (375 + 240), 1.5);
  clock.advance(19000ms, 100ms);
  EXPECT_NEAR(scene.cloudRect().left(), at0.left(), 1.5);  // round again
}

// With nothing but the cloud moving, the scene repaints only around the cloud,
// about once for each pixel it drifts (17 px a second, not 60 frames), and the
// map and route under it are not drawn again.
TEST_F(PetSceneTest, AnIdleSceneRepaintsOnlyTheCloud) {
  struct Paints : QObject {
    QList<QRect> areas;
    bool eventFilter(QObject*, QEvent* e) override {
      // Records each paint's bounding box and returns false, so the paint still happens.
      if (e->type() == QEvent::Paint) areas << static_cast<QPaintEvent*>(e)->region().boundingRect();
      return false;
    }
  } paints;
  // The first 200 ms absorb the paints that follow showing the scene, and the baseline is taken
  // after them.
  clock.advance(200ms, 16ms);
  const int layers = scene.staticLayerPaints();
  scene.installEventFilter(&paints);
  clock.advance(2000ms, 16ms);
  scene.removeEventFilter(&paints);
  ASSERT_FALSE(paints.areas.isEmpty()) << "the cloud moved on screen";
  // 615 · 2 / 38 ≈ 32.4 px, so about 35 paints at one per pixel, far fewer than 125 frames of 16
  // ms.
  const double drift = 2.0 * (375 + 240) / 38;  // pixels in two seconds
  EXPECT_LE(paints.areas.size(), drift + 3);
  const QRectF cloud = scene.geometry().toOuter.mapRect(scene.cloudRect());
  for (const QRect& area : paints.areas) {
    EXPECT_LE(area.width(), cloud.width() + 6);
    EXPECT_LE(area.height(), cloud.height() + 4);
    EXPECT_LT(std::abs(area.center().y() - cloud.center().y()), 3);
  }
  EXPECT_EQ(scene.staticLayerPaints(), layers);
  PetSceneInputs in = scene.inputs();
  in.collapse = 0.4;
  scene.setInputs(in);
  // grab forces the paint that draws the layers again.
  scene.grab();
  EXPECT_EQ(scene.staticLayerPaints(), layers + 1) << "a new collapse draws them again";
}

TEST_F(PetSceneTest, RouteRepaintsOnlyForNewValues) {
  PetSceneInputs in = scene.inputs();
  in.digProgress = 0.5;
  in.streakCoins = 3;
  scene.setInputs(in);
  scene.grab();
  const int paints = scene.tunnelPaints();
  // Applying the same inputs again and then changing only the collapse leave the route's values as
  // they were.
  scene.setInputs(in);
  in.collapse = 0.3;  // not the route's
  scene.setInputs(in);
  scene.grab();
  EXPECT_EQ(scene.tunnelPaints(), paints);
  in.streakCoins = 4;
  scene.setInputs(in);
  scene.grab();
  // One more coin is a new route value, so the route is painted exactly once more.
  EXPECT_EQ(scene.tunnelPaints(), paints + 1);
}

TEST_F(PetSceneTest, PixelsOfRouteAndFade) {
  PetSceneInputs in = scene.inputs();
  // Values beyond the ends: more dug than the whole route, and more coins than the 8 that are
  // drawn.
  in.digProgress = 1.4;
  in.streakCoins = 12;
  scene.setInputs(in);
  clock.advance(400ms);
  const QImage image = scene.grab().toImage();
  const QTransform toOuter = scene.geometry().toOuter;
  const QSizeF world(375, 400);
  // A point of the dug route, away from coins: the green stroke.
  const QColor green = image.pixelColor(toOuter.map(*TunnelPainter::pointAt(world, 0.28)).toPoint());
  EXPECT_NEAR(green.red(), 0x19, 4);
  EXPECT_NEAR(green.green(), 0xB8, 4);
  EXPECT_NEAR(green.blue(), 0x95, 4);
  // Coins sit on top of the stroke.
  const QColor coin = image.pixelColor(toOuter.map(*TunnelPainter::pointAt(world, 2 / 9.0)).toPoint());
  EXPECT_NEAR(coin.red(), 0xFF, 4);
  EXPECT_NEAR(coin.green(), 0xC9, 4);
  // The bottom row is almost the page colour; 41 px up the map shows.
  const QColor bottom = image.pixelColor(5, 399);
  EXPECT_NEAR(bottom.red(), 0xF9, 12);
  EXPECT_NEAR(bottom.green(), 0xFC, 12);
  EXPECT_NEAR(bottom.blue(), 0xFE, 12);
  const QColor above = image.pixelColor(5, 358);
  EXPECT_GT(std::abs(above.red() - 0xF9) + std::abs(above.green() - 0xFC) + std::abs(above.blue() - 0xFE), 30);
}

}  // namespace
}  // namespace ostrel::ui
