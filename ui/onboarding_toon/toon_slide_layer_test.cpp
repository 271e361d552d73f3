/*
 * Tests the slide layer against a virtual clock: the texts, dots and the "Step N of M" heading for
 * each region's slide list, and the swap with its offsets, durations and timer steps. It also
 * covers right-to-left mirroring, the instant paths after a step that is not a slide or under
 * reduced motion, a second swap during leaving, and ToonSlideRoom's measure and cache. The tests
 * set animations to a time directly and advance timers through VirtualTime, so none of them waits
 * on real time.
 */
#include "ui/onboarding_toon/toon_slide_layer.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QFontMetricsF>
#include <QTextLayout>
#include <QVariantAnimation>

#include "ui/foundation/platform_look.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/l10n/app_localizations.h"
#include "ui/theme/toon_buttons.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using S = OnboardingToonStep;
using testing::findByKey;

const AppLocalizations& english() { return lookupAppLocalizations({"en", {}, {}}); }

class ToonSlideLayerTest : public testing::QtAppTest {
 protected:
  void SetUp() override { testing::useBuildAssetFolder(); }
  // Tests change reduced motion and layout direction, which are process-wide, so both are restored
  // after each one.
  ~ToonSlideLayerTest() override {
    PlatformLook::refresh();
    QApplication::setLayoutDirection(Qt::LeftToRight);
  }
  // The region chooses the slide list: RU gives four slides and DE gives three.
  ToonSlideLayer::Spec spec(S step, std::optional<QString> region = QString("RU")) {
    return {.slides = slides(region), .step = step, .onNext = [this] { ++next; }};
  }
  QString title(ToonSlideLayer& layer) { return findByKey<FitText>(&layer, "toon-title")->text(); }
  QString body(ToonSlideLayer& layer) { return findByKey<QLabel>(&layer, "toon-body")->text(); }
  VirtualTime time;
  int next = 0;
};

TEST_F(ToonSlideLayerTest, RegionRuHasFourSlidesAndTheThirdReadsAsStepThreeOfFour) {
  ToonSlideLayer layer(english(), spec(S::slideSplit), time);
  layer.resize(420, 720);
  EXPECT_EQ(title(layer), "Flexible, your way");
  EXPECT_EQ(body(layer),
            "In Russia, banks and public services already go without the VPN. Change it any time in Settings, "
            "“Outside the VPN”.");
  ToonSlideDots* dots = layer.dots();
  ASSERT_EQ(dots->count(), 4);
  // slideSplit is third in the RU list, so only index 2 is the wide pill.
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(dots->dotWidth(i), i == 2 ? 21 : 8) << i;
  QAccessibleInterface* heading = QAccessible::queryAccessibleInterface(findByKey<FitText>(&layer, "toon-title"));
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->role(), QAccessible::Heading);
  EXPECT_EQ(heading->text(QAccessible::Value), "Step 3 of 4");

  auto* nextButton = findByKey<QAbstractButton>(&layer, "toon-next");
  EXPECT_EQ(nextButton->text(), "Next");
  testing::click(nextButton);
  EXPECT_EQ(next, 1);

  ToonSlideLayer elsewhere(english(), spec(S::slideHub, QString("DE")), time);
  EXPECT_EQ(elsewhere.dots()->count(), 3);
}

TEST_F(ToonSlideLayerTest, SwapSlidesTheOldTextOutAndTheNewOneIn) {
  ToonSlideLayer layer(english(), spec(S::slideVpn), time);
  layer.resize(420, 720);
  EXPECT_EQ(layer.textPhase(), ToonTextPhase::shown);
  layer.setStep(S::slideHub, S::slideVpn);
  EXPECT_EQ(layer.textPhase(), ToonTextPhase::leaving);
  EXPECT_EQ(title(layer), "VPN in one tap") << "the old text leaves first";
  QVariantAnimation* offset = layer.offsetAnimation();
  EXPECT_EQ(offset->duration(), 360);
  EXPECT_EQ(layer.opacityAnimation()->duration(), 160);
  // Jumping both animations to their durations puts the leaving phase at its end values.
  offset->setCurrentTime(360);
  layer.opacityAnimation()->setCurrentTime(160);
  EXPECT_DOUBLE_EQ(layer.textOffset(), -16);
  EXPECT_DOUBLE_EQ(layer.textOpacity(), 0);

  // 170 ms is kLeaveMs, so the leave timer fires and the new texts wait in the entering phase.
  time.advance(170ms);
  EXPECT_EQ(layer.textPhase(), ToonTextPhase::entering);
  EXPECT_EQ(title(layer), "All your security in one place");
  EXPECT_DOUBLE_EQ(layer.textOffset(), 28) << "waits off to the other side";
  EXPECT_DOUBLE_EQ(layer.textOpacity(), 0);
  // The 16 ms frame timer starts the animated move to shown.
  time.advance(16ms);
  EXPECT_EQ(layer.textPhase(), ToonTextPhase::shown);
  layer.offsetAnimation()->setCurrentTime(360);
  layer.opacityAnimation()->setCurrentTime(160);
  EXPECT_DOUBLE_EQ(layer.textOffset(), 0);
  EXPECT_DOUBLE_EQ(layer.textOpacity(), 1);
  // The dots follow.
  layer.dots()->move()->setCurrentTime(470);
  EXPECT_DOUBLE_EQ(layer.dots()->dotWidth(1), 21);
  EXPECT_DOUBLE_EQ(layer.dots()->dotWidth(0), 8);
}

TEST_F(ToonSlideLayerTest, RightToLeftMirrorsTheSwap) {
  QApplication::setLayoutDirection(Qt::RightToLeft);
  ToonSlideLayer layer(english(), spec(S::slideVpn), time);
  layer.setStep(S::slideHub, S::slideVpn);
  layer.offsetAnimation()->setCurrentTime(360);
  // Right to left flips the leaving offset to +16 and the entering offset to −28.
  EXPECT_DOUBLE_EQ(layer.textOffset(), 16);
  time.advance(170ms);
  EXPECT_DOUBLE_EQ(layer.textOffset(), -28);
}

TEST_F(ToonSlideLayerTest, ComingBackFromTheCountryStepShowsTheTextsAtOnce) {
  ToonSlideLayer layer(english(), spec(S::from), time);
  layer.setStep(S::slideWifi, S::from);
  EXPECT_EQ(layer.textPhase(), ToonTextPhase::shown);
  EXPECT_EQ(title(layer), "We\u2019ll check any Wi\u2011Fi");
  EXPECT_DOUBLE_EQ(layer.textOpacity(), 1);
}

TEST_F(ToonSlideLayerTest, SecondSwapWithinTheLeavingTimeLeavesTheNewestSlideShown) {
  ToonSlideLayer layer(english(), spec(S::slideVpn), time);
  layer.setStep(S::slideHub, S::slideVpn);
  // The second swap at 100 ms restarts the leave timer, so the swap completes only at 270 ms, then
  // 16 ms later.
  time.advance(100ms);
  layer.setStep(S::slideSplit, S::slideHub);
  time.advance(170ms);
  time.advance(16ms);
  EXPECT_EQ(layer.textPhase(), ToonTextPhase::shown);
  EXPECT_EQ(layer.shownSlide(), S::slideSplit);
  EXPECT_EQ(title(layer), "Flexible, your way");
  // Nothing left over from the first swap fires after this.
  time.advance(500ms);
  EXPECT_EQ(title(layer), "Flexible, your way") << "no late step of the first swap";
}

TEST_F(ToonSlideLayerTest, ReducedMotionOnlyFades) {
  PlatformLook::reducedMotion().setValue(true);
  ToonSlideLayer layer(english(), spec(S::slideVpn), time);
  layer.setStep(S::slideHub, S::slideVpn);
  layer.offsetAnimation()->setCurrentTime(360);
  EXPECT_DOUBLE_EQ(layer.textOffset(), 0);
  // Offsets stay 0 throughout; after the leave the texts are in the entering phase, so opacity is
  // 0.
  time.advance(170ms);
  EXPECT_DOUBLE_EQ(layer.textOffset(), 0);
  EXPECT_DOUBLE_EQ(layer.textOpacity(), 0);
  // The dots jump because reduced motion sets _t to 1 without starting the move.
  EXPECT_DOUBLE_EQ(layer.dots()->dotWidth(1), 21) << "dots jump at once";
}

TEST_F(ToonSlideLayerTest, RoomIsTheTallestSlideAndIsCached) {
  const ToonMetrics m(QSizeF(420, 720));
  const QList<S> four = slides(QString("RU"));
  ToonSlideRoom room;
  const double first = room.measure(english(), four, m, Qt::LeftToRight);
  // Each slide: the title (at most 2 lines) and the body.
  EXPECT_EQ(room.layouts(), 8);
  double tallest = 0;
  for (S slide : four) {
    const ToonSlideTexts texts = toonSlide(english(), slide);
    const auto lines = [&](const QString& text, const QFont& font, std::optional<int> most) {
      QTextLayout layout(text, font);
      QTextOption option;
      option.setWrapMode(QTextOption::WordWrap);
      layout.setTextOption(option);
      int n = 0;
      layout.beginLayout();
      for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(m.designWidth() - 48);
        // Breaking before the count caps the title at `most` lines, as textHeight does.
        if (most && n >= *most) break;
        ++n;
      }
      layout.endLayout();
      return n;
    };
    const auto line = [](double factor, double px, const QFont& font) {
      return std::max(factor * px, QFontMetricsF(font).lineSpacing());
    };
    const double height =
        lines(texts.title, toonSlideTitleFont(m), 2) * line(1.05, m.title(), toonSlideTitleFont(m)) + 10 +
        lines(texts.body, toonSlideBodyFont(m), std::nullopt) * line(1.3, m.slideBody(), toonSlideBodyFont(m));
    tallest = std::max(tallest, height);
  }
  // Rounded up, plus 1, plus slideChrome, as measure computes it.
  EXPECT_DOUBLE_EQ(first, std::ceil(tallest) + 1 + m.slideChrome());
  EXPECT_DOUBLE_EQ(room.measure(english(), four, m, Qt::LeftToRight), first);
  EXPECT_EQ(room.layouts(), 8) << "the same inputs lay nothing out";
  room.measure(english(), slides(QString("DE")), m, Qt::LeftToRight);
  // The DE list changes the cache key, so its 3 slides lay out 6 more texts: 8 + 6 = 14.
  EXPECT_EQ(room.layouts(), 14);
  // An empty list returns 0 before any layout or cache lookup.
  EXPECT_EQ(room.measure(english(), {}, m, Qt::LeftToRight), 0);
}

}  // namespace
}  // namespace ostrel::ui
