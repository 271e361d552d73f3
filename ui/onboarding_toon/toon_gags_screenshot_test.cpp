// Screenshots of the cartoon's clips and gags for review, one per state: the
// posters, a cross-fade, and each gag at a telling moment over its clip.

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QVariantAnimation>

#include "ui/foundation/assets.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/screenshot.h"
#include "ui/onboarding_toon/toon_acorn.h"
#include "ui/onboarding_toon/toon_bubble.h"
#include "ui/onboarding_toon/toon_clip_stage.h"
#include "ui/onboarding_toon/toon_confetti.h"
#include "ui/onboarding_toon/toon_poof.h"
#include "ui/onboarding_toon/toon_shield_dome.h"

namespace ostrel::ui {
namespace {

// This is the height of the clip area at the top of each 420-wide page; the stage, the video frame
// and the bubbles' maxAnchorY all use it.
constexpr int kClipHeight = 340;
// This is the dark page colour; contactSheet's dark style sheet writes the same colour as #141a36.
constexpr QRgb kPage = 0xFF141A36;

// A page like the cartoon screen's: the clip across the top (posters only),
// the page colour below; gags go on top of it.
class Page : public QWidget {
 public:
  // Paints the page in the dark or light colour and puts a clip stage over its top 420 by
  // kClipHeight. The time source is passed on to the stage, so tests that give a VirtualTime
  // control the stage's timers.
  explicit Page(ToonClip clip, bool dark = true, TimeSource& time = TimeSource::system()) {
    setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, QColor::fromRgba(dark ? kPage : 0xFFF6F1E7));
    setPalette(palette);
    ToonClipStageInputs in;
    in.clip = clip;
    in.dark = dark;
    in.reducedMotion = true;
    stage = new ToonClipStage(in, time, {}, this);
    stage->setGeometry(0, 0, 420, kClipHeight);
  }
  // Gives the rectangle where the clip's video sits inside the 420 by kClipHeight stage; gags are
  // placed by fractions of this rectangle.
  QRectF frame(ToonClip clip) const { return videoFrame(clip, QSizeF(420, kClipHeight)); }

  // The page owns the stage through Qt parenting.
  ToonClipStage* stage;
};

class ToonGagsScreenshotTest : public testing::QtAppTest {
 protected:
  void SetUp() override { testing::useBuildAssetFolder(); }
};

// Lays out each clip's poster for the given theme, scaled to fit 150 by 267 while keeping its
// shape, with the clip's file name under it. The whole sheet is saved as one 520 by 640
// screenshot.
void contactSheet(bool dark, const QString& name) {
  QWidget sheet;
  sheet.setStyleSheet(dark ? "background: #141a36; color: white; font-size: 11px;"
                           : "background: #f6f1e7; color: #1c2237; font-size: 11px;");
  auto* grid = new QGridLayout(&sheet);
  int i = 0;
  for (ToonClip clip : kToonClips) {
    const QPixmap picture(assetPath(poster(clip, dark)));
    auto* cell = new QVBoxLayout;
    auto* image = new QLabel;
    image->setPixmap(picture.scaled(150, 267, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    cell->addWidget(image, 0, Qt::AlignHCenter);
    auto* caption = new QLabel(file(clip, dark));
    caption->setAlignment(Qt::AlignHCenter);
    cell->addWidget(caption);
    // Cells fill row by row, three to a row; e.g. the fifth clip (i = 4) lands in row 1, column 1.
    grid->addLayout(cell, i / 3, i % 3);
    ++i;
  }
  EXPECT_TRUE(testing::takeScreenshot(sheet, name, QSize(520, 640)));
}

TEST_F(ToonGagsScreenshotTest, ClipPosters) {
  contactSheet(true, "toon-clips-dark");
  contactSheet(false, "toon-clips-light");
}

// Moves the stage from shieldUp to hub, then freezes the hub layer's fade at half the
// reduced-motion cross-fade length.
TEST_F(ToonGagsScreenshotTest, StageHalfwayThroughACrossFade) {
  VirtualTime time;
  Page page(ToonClip::shieldUp, true, time);
  ToonClipStageInputs in = page.stage->inputs();
  // The first setInputs names hub as upcoming while shieldUp is current. The second makes hub the
  // current clip, with world next.
  in.upcoming = {ToonClip::hub};
  page.stage->setInputs(in);
  in.clip = ToonClip::hub;
  in.upcoming = {ToonClip::world};
  page.stage->setInputs(in);
  // Setting the time and then pausing holds the layer at its midpoint. Because the page runs on
  // VirtualTime, no real clock moves it on.
  page.stage->layerOf(ToonClip::hub)->fade()->setCurrentTime(kToonCrossFadeReducedMs / 2);
  page.stage->layerOf(ToonClip::hub)->fade()->pause();
  EXPECT_TRUE(testing::takeScreenshot(page, "toon-stage-crossfade"));
}

TEST_F(ToonGagsScreenshotTest, AcornAt1500Ms) {
  Page page(ToonClip::shieldUp);
  const QRectF f = page.frame(ToonClip::shieldUp);
  auto* acorn = new ToonAcorn(1, &page);
  // Puts the acorn at 58.6 % across and 59 % down the shieldUp video frame, less 22 and 30 pixels.
  acorn->placeAt({f.left() + 0.586 * f.width() - 22, f.top() + 0.59 * f.height() - 30});
  page.show();
  // Pausing before setting the time holds the acorn's pose at 1500 ms for the shot.
  acorn->animation()->pause();
  acorn->animation()->setCurrentTime(1500);
  EXPECT_TRUE(testing::takeScreenshot(page, "toon-acorn-1500ms"));
}

TEST_F(ToonGagsScreenshotTest, ConfettiAt600Ms) {
  Page page(ToonClip::protected_);
  // Seed 11 fixes the pieces, so every run draws the same burst.
  auto* confetti = new ToonConfetti(1, &page, 11u);
  // The confetti area starts 200 pixels down the page and stands 720 tall.
  confetti->setGeometry(0, 200, 420, 720);
  confetti->animation()->pause();
  confetti->animation()->setCurrentTime(600);
  EXPECT_TRUE(testing::takeScreenshot(page, "toon-confetti-600ms"));
}

TEST_F(ToonGagsScreenshotTest, Poof) {
  VirtualTime time;
  Page page(ToonClip::world);
  auto* poof = new ToonPoof("assets/pet/e_love.png", "poof!", 1, false, time, &page);
  // Subtracting (110, 130) from the point (230, 200) gives (120, 70), the point handed to placeAt.
  poof->placeAt(QPointF(230, 200) - QPointF(110, 130));
  page.show();
  // Processing events lets the poof take its first frame; the gags test expects stage 1 only after
  // this.
  QCoreApplication::processEvents();
  for (QVariantAnimation* a : {poof->opacityAnimation(), poof->scaleAnimation(), poof->turnAnimation()}) {
    a->pause();
    // Jumping each paused animation to its end shows the poof fully popped.
    a->setCurrentTime(a->duration());
  }
  EXPECT_TRUE(testing::takeScreenshot(page, "toon-poof"));
}

// Builds a bubble over the clip's video frame and advances virtual time by its delay. It then ends
// the bubble's opacity and scale animations and checks that its layout was allowed before taking
// the shot.
void bubbleShot(ToonClip clip, ToonBubbleSpot spot, const QString& text, const QString& name) {
  VirtualTime time;
  Page page(clip, true, time);
  ToonBubbleParams p;
  p.text = text;
  p.semanticsLabel = text;
  p.spot = spot;
  p.frame = page.frame(clip);
  p.width = 420;
  p.fontSize = 15;
  p.minTop = 24;
  p.maxAnchorY = kClipHeight;
  auto* bubble = new ToonBubble(p, time, &page);
  // The bubble waits delayMs on the virtual clock, so this advance is what lets it appear.
  time.advance(std::chrono::milliseconds(p.delayMs));
  for (QVariantAnimation* a : {bubble->opacityAnimation(), bubble->scaleAnimation()}) {
    a->pause();
    a->setCurrentTime(a->duration());
  }
  EXPECT_TRUE(bubble->layout().allowed);
  EXPECT_TRUE(testing::takeScreenshot(page, name));
}

TEST_F(ToonGagsScreenshotTest, Bubbles) {
  // The second spot carries a fourth value, 0.55, which is what the "limited" in its screenshot
  // name refers to.
  bubbleShot(ToonClip::levelWifi, {0.42, 0.64, true, {}}, "No password? I wouldn't even order a latte here.",
             "toon-bubble-right");
  bubbleShot(ToonClip::world, {0.45, 0.68, false, 0.55},
             "Streaming from home, wherever you are. The countries light up as you pick them.",
             "toon-bubble-left-limited");
}

// Freezes the dome's rings at 500 ms and its flash at 150 ms, so the complete case is shot during
// the flash.
void domeShot(double progress, bool complete, const QString& name) {
  Page page(ToonClip::shieldUp);
  auto* dome = new ToonShieldDome(page.frame(ToonClip::shieldUp), progress, complete, false, &page);
  dome->setGeometry(0, 0, 420, kClipHeight);
  page.show();
  dome->rings()->pause();
  dome->rings()->setCurrentTime(500);
  dome->flash()->pause();
  dome->flash()->setCurrentTime(150);
  EXPECT_TRUE(testing::takeScreenshot(page, name));
}

TEST_F(ToonGagsScreenshotTest, Dome) {
  domeShot(0.5, false, "toon-dome-half");
  domeShot(1, true, "toon-dome-complete-flash");
}

}  // namespace
}  // namespace ostrel::ui
