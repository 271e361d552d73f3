// The track, the acorn, the confetti and the poof at set times.
#include <gtest/gtest.h>

#include <QVariantAnimation>
#include <cmath>

#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/onboarding_toon/toon_acorn.h"
#include "ui/onboarding_toon/toon_confetti.h"
#include "ui/onboarding_toon/toon_poof.h"
#include "ui/onboarding_toon/toon_track.h"

namespace ostrel::ui {
namespace {

TEST(ToonTrackTest, KeysOverTime) {
  const ToonTrackKeys keys{{10, 1}, {20, 2}, {0, 0}, {5, 1}};
  struct Case {
    double t;
    double value;
  };
  const Case cases[] = {
      {0, 10},     // the first key's own value
      {0.7, 10},   // the first key is a pause
      {1, 10},     {2, 15},  // halfway through the second key (ease-in-out is symmetric)
      {3, 20},     {3.0001, 0},  // a key of 0 seconds jumps
      {3.5, 2.5},  {4, 5},       {99, 5},  // past the end: the last value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_NEAR(_track(keys, c.t), c.value, 0.01);
  }
  // A lone key returns its value at any time, even with a length of zero.
  EXPECT_EQ(_track({{7, 0}}, 0), 7);
  EXPECT_EQ(_track({{7, 0}}, 3), 7);
}

TEST(ToonAcornTest, WaitsFallsBouncesAndFades) {
  struct Case {
    double t;
    double opacity;
  };
  const Case cases[] = {{0, 0}, {0.5, 0}, {0.89, 0}, {1.1, 1}, {1.8, 1}, {2.5, 1}, {2.9, 0}, {3.5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_NEAR(ToonAcorn::poseAt(c.t, 1).opacity, c.opacity, 1e-6);
  }
  EXPECT_GT(ToonAcorn::poseAt(1.0, 1).opacity, 0);
  EXPECT_NEAR(ToonAcorn::poseAt(0, 1.5).offset, -20 * 1.5, 1e-6);
  const ToonAcorn::Pose end = ToonAcorn::poseAt(2.9, 1.5);
  EXPECT_NEAR(end.offset, 170 * 1.5, 1e-6);
  EXPECT_NEAR(end.rotation, 205, 1e-6);
  // The first bounce's top.
  EXPECT_NEAR(ToonAcorn::poseAt(0.9 + 0.9 + 0.34, 1).offset, 120, 1e-6);
}

// A burst has 36 pieces, and the colours repeat in a cycle of five, so piece 7 takes the third
// colour. Each piece's vector (dx, dy + 120) is at least 160 and under 420 long. Every other field
// must stay inside its own half-open range.
TEST(ToonConfettiTest, PiecesFromOneSeededSource) {
  QRandomGenerator random(7);
  const std::vector<ToonConfetti::Piece> pieces = ToonConfetti::makePieces(random);
  ASSERT_EQ(pieces.size(), 36u);
  const QRgb colours[] = {0xFF3FD1C4, 0xFFF3B64A, 0xFFF1826A, 0xFFFFFFFF, 0xFF8B5A7A};
  for (size_t i = 0; i < pieces.size(); ++i) {
    const ToonConfetti::Piece& p = pieces[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(p.color.rgba(), colours[i % 5]);
    const double d = std::hypot(p.dx, p.dy + 120);
    EXPECT_GE(d, 160 - 1e-9);
    EXPECT_LT(d, 420);
    EXPECT_GE(p.rz, -360);
    EXPECT_LT(p.rz, 360);
    EXPECT_GE(p.delay, 0);
    EXPECT_LT(p.delay, 0.15);
    EXPECT_GE(p.w, 6);
    EXPECT_LT(p.w, 14);
    EXPECT_GE(p.h, 8);
    EXPECT_LT(p.h, 18);
  }
  // The same seed gives the same burst.
  QRandomGenerator again(7);
  // Re-seeding with 7 must reproduce piece 5's dx exactly.
  EXPECT_EQ(ToonConfetti::makePieces(again)[5].dx, pieces[5].dx);
}

// The animation value v is seconds over 1.8, and a piece flies for 1.6 s after its delay, eased by
// g = 1 - (1 - p)^3. At 0.4 s with a 0.15 delay, p ≈ 0.156 and g ≈ 0.399. That puts x near 195 +
// 39.9, 195 being half the width of 390.
TEST(ToonConfettiTest, PiecesFlyAfterTheirDelayAndAreGoneAt1800Ms) {
  const ToonConfetti::Piece late{Qt::white, 100, -200, 180, 0.15, 10, 10};
  const double v = [](double seconds) { return seconds / 1.8; }(0.15);
  // At exactly its delay the piece has not moved yet, so placementAt gives no placement.
  EXPECT_FALSE(ToonConfetti::placementAt(late, v, 390, 1));  // not moved yet: not drawn
  const auto moving = ToonConfetti::placementAt(late, 0.4 / 1.8, 390, 1);
  ASSERT_TRUE(moving);
  const double p = (0.4 - 0.15) / 1.6, g = 1 - std::pow(1 - p, 3);
  EXPECT_NEAR(moving->centre.x(), 195 + 100 * g, 1e-9);
  EXPECT_NEAR(moving->centre.y(), -200 * g + 220 * g * g, 1e-9);
  EXPECT_NEAR(moving->rotation, 180 * g, 1e-9);
  EXPECT_EQ(moving->opacity, 1);
  // Fading over the last 30 % of its flight.
  const auto fading = ToonConfetti::placementAt(late, (0.15 + 0.85 * 1.6) / 1.8, 390, 1);
  ASSERT_TRUE(fading);
  EXPECT_NEAR(fading->opacity, 0.5, 1e-9);
  QRandomGenerator random(3);
  for (const ToonConfetti::Piece& piece : ToonConfetti::makePieces(random)) {
    // At v = 1.0, that is 1.8 s, every piece is done, since a delay under 0.15 plus 1.6 s of
    // flight ends before 1.75 s.
    EXPECT_FALSE(ToonConfetti::placementAt(piece, 1.0, 390, 1));
  }
}

class ToonPoofTest : public testing::QtAppTest {
 protected:
  void SetUp() override { testing::useBuildAssetFolder(); }
  // Jumps all four animations to their durations, which puts each poof property at its end value
  // for the current stage.
  static void finish(ToonPoof& poof) {
    for (QVariantAnimation* a : {poof.opacityAnimation(), poof.scaleAnimation(), poof.turnAnimation(),
                                 poof.slideAnimation()}) {
      a->setCurrentTime(a->duration());
    }
  }
};

// The poof is at stage 0 before its first frame. After 1100 ms on the virtual clock it reaches
// stage 2, whose end is opacity 0, scale 0.6 and a slide of -0.15 × 260 = -39.
TEST_F(ToonPoofTest, PopsAfterItsFirstFrameAndLeavesAt1100Ms) {
  VirtualTime time;
  QWidget parent;
  auto* poof = new ToonPoof("assets/pet/e_love.png", "poof!", 1, false, time, &parent);
  EXPECT_EQ(poof->stage(), 0);
  EXPECT_EQ(poof->opacity(), 0);
  EXPECT_NEAR(poof->scale(), 0.2, 1e-9);
  EXPECT_NEAR(poof->rotation(), -12, 1e-9);
  parent.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(poof->stage(), 1);
  EXPECT_EQ(poof->scaleAnimation()->duration(), 470);
  finish(*poof);
  EXPECT_EQ(poof->opacity(), 1);
  EXPECT_NEAR(poof->scale(), 1, 1e-9);
  EXPECT_NEAR(poof->rotation(), 0, 1e-9);

  time.advance(std::chrono::milliseconds(1099));
  EXPECT_EQ(poof->stage(), 1);
  time.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(poof->stage(), 2);
  EXPECT_EQ(poof->opacityAnimation()->duration(), 450);
  finish(*poof);
  EXPECT_EQ(poof->opacity(), 0);
  EXPECT_NEAR(poof->scale(), 0.6, 1e-9);
  EXPECT_NEAR(poof->slide(), -0.15 * 260, 1e-9);

  delete poof;
  // Deleting the poof must also withdraw its pending wake-up from the virtual clock.
  EXPECT_EQ(time.pendingWakeUps(), 0);
}

// With reduced motion, scale, turn and slide stay at rest whatever time their animations are set
// to, and only the opacity changes between the stages.
TEST_F(ToonPoofTest, WithReducedMotionOnlyFades) {
  VirtualTime time;
  QWidget parent;
  auto* poof = new ToonPoof("assets/tools/sniff_up.png", "poof!", 1.2, true, time, &parent);
  parent.show();
  QCoreApplication::processEvents();
  for (int stage : {1, 2}) {
    // Advancing by the shown time moves the poof from stage 1 to stage 2.
    if (stage == 2) time.advance(std::chrono::milliseconds(kToonPoofShownMs));
    ASSERT_EQ(poof->stage(), stage);
    for (int ms : {0, 100, 500}) {
      for (QVariantAnimation* a : {poof->scaleAnimation(), poof->turnAnimation(), poof->slideAnimation()}) {
        a->setCurrentTime(ms);
      }
      EXPECT_EQ(poof->scale(), 1);
      EXPECT_EQ(poof->rotation(), 0);
      EXPECT_EQ(poof->slide(), 0);
    }
    finish(*poof);
    EXPECT_EQ(poof->opacity(), stage == 1 ? 1 : 0);
  }
}

}  // namespace
}  // namespace ostrel::ui
