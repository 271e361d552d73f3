/*
 * Tests the gags layer on English texts and virtual time: which taps make poofs and how long they
 * last, which steps get a bubble and with which key and label, the bubble's spot, frame and
 * limits, and the clip for each step.
 */
#include "ui/onboarding_toon/toon_slide_gags.h"

#include <gtest/gtest.h>

#include "ui/foundation/testing/qt_app.h"
#include "ui/l10n/app_localizations.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using S = OnboardingToonStep;

const AppLocalizations& english() { return lookupAppLocalizations({"en", {}, {}}); }

class ToonSlideGagsTest : public testing::QtAppTest {
 protected:
  // Advancing this clock fires the poofs' timers.
  VirtualTime time;
};

TEST_F(ToonSlideGagsTest, TapsBetweenTheStatusBarAndTheClipsFootMakePoofs) {
  const ToonMetrics m(QSizeF(440, 720));  // k = 1
  int picked = 0;
  // The pick is called only for accepted taps, so the two poofs get pictures 0 and 1.
  ToonPoofList poofs(time, [&](int n) {
    EXPECT_EQ(n, 4);
    return picked++ % n;
  });
  int changes = 0;
  QObject::connect(&poofs, &ToonPoofList::changed, [&] { ++changes; });
  const struct {
    double y;
    bool onSlide, poof;
  } taps[] = {
      {100, true, false},                      // under the status bar
      {m.clipHeight() - 30, true, false},      // the clip's foot
      {m.clipHeight() - 40, true, false},      // at the line itself
      {200, false, false},                     // not a slide
      {120, true, true},
      {m.clipHeight() - 41, true, true},
  };
  for (const auto& tap : taps) {
    EXPECT_EQ(poofs.tapped(QPointF(200, tap.y), m, tap.onSlide), tap.poof) << tap.y;
  }
  ASSERT_EQ(poofs.poofs().size(), 2);
  EXPECT_EQ(poofs.poofs()[0].image, "assets/pet/e_jump_butt.png");
  EXPECT_EQ(poofs.poofs()[1].image, "assets/pet/e_love.png");
  EXPECT_NE(poofs.poofs()[0].key, poofs.poofs()[1].key);
  // 200 − 110 = 90 and 300 − 130 = 170 at k = 1.
  EXPECT_EQ(ToonPoofList::topLeft(QPointF(200, 300), 1.0), QPointF(90, 170));
  time.advance(1000ms);
  poofs.tapped(QPointF(200, 300), m, true);
  // The two earlier poofs date from time 0 and this one from 1000 ms.
  EXPECT_EQ(poofs.poofs().size(), 3);
  time.advance(700ms);
  // At 1700 ms the first two expire; the third lives until 2700 ms.
  EXPECT_EQ(poofs.poofs().size(), 1) << "each poof lives its own 1700 ms";
  time.advance(1000ms);
  EXPECT_TRUE(poofs.poofs().isEmpty());
  // Six changes: three adds plus three removals, one for each timer.
  EXPECT_EQ(changes, 6);
}

TEST_F(ToonSlideGagsTest, BubbleSaysTheQuipOfItsStep) {
  const ToonMetrics m(QSizeF(420, 720));
  const struct {
    S step;
    std::optional<S> shown;
    ToonTextPhase phase;
    bool dark;
    std::optional<QString> key, label;
  } cases[] = {
      {S::slideVpn, S::slideVpn, ToonTextPhase::shown, true, "toon-bubble-toon_slide_vpn-true",
       "Moki: I encrypt everything. Even memes."},
      {S::slideHub, S::slideVpn, ToonTextPhase::shown, false, "toon-bubble-toon_slide_vpn-false",
       "Moki: I encrypt everything. Even memes."},
      {S::slideHub, S::slideHub, ToonTextPhase::leaving, false, std::nullopt, std::nullopt},
      {S::slideHub, S::slideHub, ToonTextPhase::entering, false, std::nullopt, std::nullopt},
      {S::protected_, std::nullopt, ToonTextPhase::shown, false, "toon-bubble-toon_protected-false",
       "Moki: Nobody peeks. Not even me."},
      {S::email, std::nullopt, ToonTextPhase::shown, true, "toon-bubble-toon_email-true",
       "Moki: " + english().v3OnbEmailQuip()},
      {S::from, std::nullopt, ToonTextPhase::shown, true, std::nullopt, std::nullopt},
      {S::consent, std::nullopt, ToonTextPhase::shown, true, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(storedForm(c.step).toStdString());
    const auto bubble = toonBubbleFor(english(), {.step = c.step, .shownSlide = c.shown, .phase = c.phase,
                                                  .dark = c.dark, .metrics = m});
    ASSERT_EQ(bubble.has_value(), c.key.has_value());
    if (!bubble) continue;
    EXPECT_EQ(bubble->key, *c.key);
    EXPECT_EQ(bubble->params.semanticsLabel, *c.label);
    // Without reduced motion every bubble waits 900 ms.
    EXPECT_EQ(bubble->params.delayMs, 900);
    EXPECT_EQ(bubble->params.fontSize, m.bubble());
  }
}

TEST_F(ToonSlideGagsTest, BubbleSpotFrameAndLimits) {
  // The top padding of 30 gives a minimum top of 30 + 6 = 36.
  const ToonMetrics m(QSizeF(420, 720), QMarginsF(0, 30, 0, 20));
  const auto slide = toonBubbleFor(english(), {.step = S::slideWifi, .dark = false, .metrics = m,
                                               .reducedMotion = true});
  ASSERT_TRUE(slide);
  EXPECT_EQ(slide->params.spot, (ToonBubbleSpot{0.45, 0.565, true, std::nullopt}));
  EXPECT_EQ(slide->params.frame, videoFrame(ToonClip::levelWifi, QSizeF(420, m.clipHeight())));
  EXPECT_DOUBLE_EQ(slide->params.maxAnchorY, m.clipHeight() - 70 * m.k());
  EXPECT_DOUBLE_EQ(slide->params.minTop, 36);
  // Reduced motion shortens the delay to 400 ms.
  EXPECT_EQ(slide->params.delayMs, 400);
  const auto dark = toonBubbleFor(english(), {.step = S::slideWifi, .dark = true, .metrics = m});
  // Only levelWifi moves its bubble with brightness.
  EXPECT_EQ(dark->params.spot, (ToonBubbleSpot{0.53, 0.525, true, std::nullopt}));

  // On a panel step the panel's top bounds the anchor.
  const auto high = toonBubbleFor(english(), {.step = S::protected_, .metrics = m, .panelTop = 200});
  EXPECT_EQ(high->params.spot, (ToonBubbleSpot{0.45, 0.4, false, 0.46}));
  // The panel top of 200 minus 12 gives 188, below the clip height, so it wins.
  EXPECT_DOUBLE_EQ(high->params.maxAnchorY, 188);
  const auto low = toonBubbleFor(english(), {.step = S::protected_, .metrics = m});
  // With no panel top (+∞), the anchor is capped at the clip height.
  EXPECT_DOUBLE_EQ(low->params.maxAnchorY, m.clipHeight());
}

TEST_F(ToonSlideGagsTest, ClipOfEachStep) {
  const std::pair<S, ToonClip> cases[] = {
      {S::consent, ToonClip::shieldUp},  {S::slideVpn, ToonClip::shieldUp},   {S::slideHub, ToonClip::hub},
      {S::slideSplit, ToonClip::world},  {S::slideWifi, ToonClip::levelWifi}, {S::from, ToonClip::shieldUp},
      {S::connecting, ToonClip::shieldUp}, {S::protected_, ToonClip::protected_}, {S::email, ToonClip::protected_},
      {S::done, ToonClip::protected_},
  };
  for (const auto& [step, clip] : cases) EXPECT_EQ(toonClipFor(step), clip) << storedForm(step).toStdString();
}

}  // namespace
}  // namespace ostrel::ui
