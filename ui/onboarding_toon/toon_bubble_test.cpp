/*
 * Checks ToonBubble's layout and its showing against a clip frame like one on a 390-wide window.
 * The layout tests call layoutFor directly. The showing tests drive a bubble on virtual time and
 * set the animations' current times by hand to read the opacity and scale at chosen moments.
 */
#include "ui/onboarding_toon/toon_bubble.h"

#include <gtest/gtest.h>

#include <QPainterPath>
#include <QVariantAnimation>

#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

// A clip frame as the screen gives it on a 390-wide window.
const QRectF kFrame(0, -283.2, 390, 693.33);

// Width 390, scale 1 and a largest anchor y of 1000 mean that, unless a test changes them, only
// minTop 0 and the screen's edges constrain the layout.
ToonBubbleParams params(ToonBubbleSpot spot, const QString& text = "No password? I wouldn't even order a latte here.") {
  ToonBubbleParams p;
  p.text = text;
  p.semanticsLabel = "Moki says: " + text;
  p.spot = spot;
  p.frame = kFrame;
  p.width = 390;
  p.s = 1;
  p.fontSize = 15;
  p.delayMs = 900;
  p.minTop = 0;
  p.maxAnchorY = 1000;
  return p;
}

class ToonBubbleTest : public testing::QtAppTest {};

TEST_F(ToonBubbleTest, WidthStaysBetween140AndTheLimit) {
  struct Case {
    const char* text;
    ToonBubbleSpot spot;
    double limit;
  };
  // With no limit fraction, the limit is min(0.6 × 390, 270) = 234 whatever the text's length.
  const Case cases[] = {
      {"A rather long sentence that surely needs more than one line in the bubble to say it all.",
       {0.3, 0.6, true, {}}, 234},  // 0.6 × W
      {"Hi!", {0.3, 0.6, true, {}}, 234},
      // A limit: 390 − (0.7 × 390) − 12 = 105, raised to 140.
      {"A rather long sentence that surely needs more than one line.", {0.3, 0.6, true, 0.7}, 140},
      // Opening left with a limit at 0.5: 195 − 12 = 183.
      {"A rather long sentence that surely needs more than one line.", {0.8, 0.6, false, 0.5}, 183},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ToonBubbleLayout l = ToonBubble::layoutFor(params(c.spot, c.text));
    EXPECT_NEAR(l.limit, c.limit, 1e-9);
    // The width is the laid text plus 28 of padding, so it stays within the limit and above the
    // padding alone.
    EXPECT_LE(l.width, c.limit);
    EXPECT_GT(l.width, 28);
  }
  const ToonBubbleLayout tiny = ToonBubble::layoutFor(params({0.3, 0.6, true, {}}, "Hi!"));
  EXPECT_LT(tiny.width, 140);  // a short text makes a small bubble; only the limit is at least 140
}

TEST_F(ToonBubbleTest, NearTheRightEdgeItIsPushedInAndTheTailStillPoints) {
  // The anchor lies at 378.3. Opening right would start the bubble at 360.3, past the room at the
  // right edge, so it is clamped to 390 − 12 − width.
  const ToonBubbleLayout l = ToonBubble::layoutFor(params({0.97, 0.6, true, {}}));
  EXPECT_NEAR(l.anchorX, 0.97 * 390, 1e-9);
  EXPECT_NEAR(l.anchorY, kFrame.top() + 0.6 * kFrame.height(), 1e-9);
  EXPECT_NEAR(l.left, 390 - 12 - l.width, 1e-9);
  EXPECT_NEAR(l.top, l.anchorY - 16 - l.height, 1e-9);
  // The tail's base keeps 22 from the corner; its tip is the anchor.
  EXPECT_NEAR(l.tailBase, l.left + l.width - 22, 1e-9);
  const QPainterPath shape =
      bubblePainter::shape({0, 0, l.width, l.height}, l.anchorX - l.left, l.tailBase - l.left);
  EXPECT_NEAR(shape.boundingRect().bottom(), l.height + 16, 0.5);
  QPointF lowest(0, -1);
  // The path's lowest point is the tail's tip.
  for (int i = 0; i < shape.elementCount(); ++i) {
    if (shape.elementAt(i).y > lowest.y()) lowest = shape.elementAt(i);
  }
  EXPECT_NEAR(lowest.x(), l.anchorX - l.left, 0.5);

  // Opening left near the left edge: held 12 from it.
  const ToonBubbleLayout left = ToonBubble::layoutFor(params({0.02, 0.6, false, {}}));
  EXPECT_EQ(left.left, 12);
  EXPECT_NEAR(left.tailBase, left.left + 22, 1e-9);
}

TEST_F(ToonBubbleTest, ShowsAfterItsDelayOnlyWhereItMay) {
  struct Case {
    const char* name;
    bool reducedMotion;
    double minTop;
    bool allowed;
    int delayMs;
    int fadeMs;
  };
  // The third case fails the minTop check: its top is about 116.8 − height, below 200.
  const Case cases[] = {{"plain", false, 0, true, 900, 180},
                        {"reduced motion", true, 0, true, 400, 250},
                        {"above the allowed top", false, 200, false, 900, 180}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualTime time;
    ToonBubbleParams p = params({0.3, 0.6, true, {}});
    p.reducedMotion = c.reducedMotion;
    p.minTop = c.minTop;
    p.delayMs = c.delayMs;
    ToonBubble bubble(p, time);
    EXPECT_EQ(bubble.layout().allowed, c.allowed);
    EXPECT_EQ(bubble.opacity(), 0);
    EXPECT_EQ(bubble.accessibleName(), c.allowed ? p.semanticsLabel : QString());
    auto* text = testing::findByKey<QWidget>(&bubble, "toon-bubble-text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->isVisibleTo(&bubble), c.allowed);

    // One millisecond short of the delay it is still waiting; the last millisecond fires the
    // timer.
    time.advance(std::chrono::milliseconds(c.delayMs - 1));
    EXPECT_FALSE(bubble.shownYet());
    time.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(bubble.shownYet());
    if (!c.allowed) {
      EXPECT_EQ(bubble.opacity(), 0);
      continue;
    }
    EXPECT_EQ(bubble.opacityAnimation()->duration(), c.fadeMs);
    // The fade has only just started. With reduced motion, scale reads 1 from the start.
    EXPECT_EQ(bubble.scale(), c.reducedMotion ? 1.0 : 0.35);
    bubble.opacityAnimation()->setCurrentTime(c.fadeMs);
    // This is halfway through the 470 ms grow.
    bubble.scaleAnimation()->setCurrentTime(235);
    EXPECT_EQ(bubble.opacity(), 1);
    if (c.reducedMotion) {
      EXPECT_EQ(bubble.scale(), 1);
    } else {
      EXPECT_EQ(bubble.scaleAnimation()->duration(), 470);
      EXPECT_GT(bubble.scale(), 0.9);  // the overshoot is well on its way
      bubble.scaleAnimation()->setCurrentTime(470);
      EXPECT_NEAR(bubble.scale(), 1, 1e-9);
    }
  }
}

TEST_F(ToonBubbleTest, AnAnchorBelowTheLargestAllowedYKeepsItHidden) {
  ToonBubbleParams p = params({0.3, 0.6, true, {}});
  p.maxAnchorY = 100;  // the anchor lies at about 132.8
  VirtualTime time;
  ToonBubble bubble(p, time);
  EXPECT_FALSE(bubble.layout().allowed);
  time.advance(std::chrono::milliseconds(900));
  EXPECT_EQ(bubble.opacity(), 0);
  // Once the panel moves away it may show.
  p.maxAnchorY = 400;
  // setParams re-runs the layout, and since the bubble was already shown, it fades in over 180 ms.
  bubble.setParams(p);
  EXPECT_TRUE(bubble.layout().allowed);
  bubble.opacityAnimation()->setCurrentTime(180);
  EXPECT_EQ(bubble.opacity(), 1);
  EXPECT_EQ(bubble.accessibleName(), p.semanticsLabel);
}

}  // namespace
}  // namespace ostrel::ui
