/*
 * Checks the finishing panel with English texts from the build assets: its title, body and finish
 * button and the button's action, the badge's resting and celebrating scales including the
 * overshoot past 1.0, and that reduced motion holds the badge at 1.0 without animating. The
 * fixture refreshes PlatformLook on teardown so a forced reduced-motion setting does not carry
 * into later tests.
 */
#include "ui/onboarding_toon/toon_protected_panel.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QVariantAnimation>

#include "ui/foundation/platform_look.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/l10n/app_localizations.h"

namespace ostrel::ui {
namespace {

using testing::findByKey;

const AppLocalizations& english() { return lookupAppLocalizations({"en", {}, {}}); }

class ToonProtectedPanelTest : public testing::QtAppTest {
 protected:
  void SetUp() override { testing::useBuildAssetFolder(); }
  ~ToonProtectedPanelTest() override { PlatformLook::refresh(); }
};

TEST_F(ToonProtectedPanelTest, TextsAndTheFinishingButton) {
  int finished = 0;
  ToonProtectedPanel panel(english(), {.onFinish = [&] { ++finished; }});
  EXPECT_EQ(findByKey<QLabel>(&panel, "toon-title")->text(), "VPN is on");
  EXPECT_EQ(findByKey<QLabel>(&panel, "toon-body")->text(), "Your traffic is now protected and private.");
  auto* done = findByKey<QAbstractButton>(&panel, "toon-done");
  EXPECT_EQ(done->text(), "Finish");
  testing::click(done);
  EXPECT_EQ(finished, 1);
  ToonProtectedPanel later(english(), {});
  // A Spec without onFinish yields a disabled button.
  EXPECT_FALSE(findByKey<QAbstractButton>(&later, "toon-done")->isEnabled()) << "no action outside the protected step";
}

TEST_F(ToonProtectedPanelTest, BadgePopsWhileCelebrating) {
  ToonProtectedPanel resting(english(), {});
  EXPECT_DOUBLE_EQ(resting.badgeScale(), 0.85);
  ToonProtectedPanel party(english(), {.celebrating = true});
  EXPECT_DOUBLE_EQ(party.badgeScale(), 1.0);

  resting.setCelebrating(true);
  QVariantAnimation* pop = resting.badgeAnimation();
  EXPECT_EQ(pop->duration(), 470);
  double highest = 0;
  // Drives the animation by hand in 10 ms steps, 48 samples from 0 to 470, rather than waiting on
  // real time; the highest sample shows the overshoot.
  for (int ms = 0; ms <= 470; ms += 10) {
    pop->setCurrentTime(ms);
    highest = std::max(highest, resting.badgeScale());
  }
  EXPECT_GT(highest, 1.0) << "it overshoots";
  EXPECT_DOUBLE_EQ(resting.badgeScale(), 1.0);
  resting.setCelebrating(false);
  // Jumping to the end shows the badge settled back at kRestScale.
  resting.badgeAnimation()->setCurrentTime(470);
  EXPECT_DOUBLE_EQ(resting.badgeScale(), 0.85);
}

TEST_F(ToonProtectedPanelTest, ReducedMotionKeepsTheBadgeWhole) {
  PlatformLook::reducedMotion().setValue(true);
  ToonProtectedPanel panel(english(), {});
  EXPECT_DOUBLE_EQ(panel.badgeScale(), 1.0);
  panel.setCelebrating(false);
  EXPECT_DOUBLE_EQ(panel.badgeScale(), 1.0);
  // setCelebrating returned before starting the animation.
  EXPECT_EQ(panel.badgeAnimation()->state(), QAbstractAnimation::Stopped);
}

}  // namespace
}  // namespace ostrel::ui
