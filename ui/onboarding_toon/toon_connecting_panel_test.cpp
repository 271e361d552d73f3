/*
 * Tests the connecting panel in English. It covers each stage's key, text and icon, the bar's
 * clamped fill and per-cent reading, the accent painted from the start edge, the 250 ms stage
 * cross-fade, and the "Not now" tap.
 */
#include "ui/onboarding_toon/toon_connecting_panel.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QImage>
#include <QLabel>
#include <QVariantAnimation>

#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/l10n/app_localizations.h"

namespace ostrel::ui {
namespace {

using testing::findByKey;

const AppLocalizations& english() { return lookupAppLocalizations({"en", {}, {}}); }

class ToonConnectingPanelTest : public testing::QtAppTest {
 protected:
  void SetUp() override { testing::useBuildAssetFolder(); }
};

TEST_F(ToonConnectingPanelTest, EachStageHasItsTextAndIcon) {
  const struct {
    int stage;
    const char* key;
    QString text;
    Icon icon;
  } cases[] = {
      {0, "toon-stage-0", "Encrypting…", Icon::lock},
      {1, "toon-stage-1", "Connecting to the server…", Icon::server},
      {2, "toon-stage-2", "Done", Icon::checkCircle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    ToonConnectingPanel panel(english(), {.stage = c.stage});
    EXPECT_EQ(findByKey<QLabel>(&panel, "toon-title")->text(), "Turning on protection");
    EXPECT_EQ(findByKey<QLabel>(&panel, c.key)->text(), c.text);
    EXPECT_EQ(toonStageIcon(c.stage), c.icon);
    EXPECT_EQ(panel.bar()->accessibleName(), c.text) << "the bar is read with the stage text";
  }
}

TEST_F(ToonConnectingPanelTest, BarIsClampedAndReadInPerCent) {
  const struct {
    double progress, fill;
    QString value;
  } cases[] = {{0, 0.04, "0 %"}, {0.02, 0.04, "2 %"}, {0.45, 0.45, "45 %"}, {0.904, 0.904, "90 %"}, {1.2, 1.0, "120 %"}};
  ToonConnectingPanel panel(english(), {});
  for (const auto& c : cases) {
    panel.setProgress(c.progress);
    EXPECT_DOUBLE_EQ(panel.bar()->fill(), c.fill) << c.progress;
    EXPECT_EQ(panel.bar()->valueText(), c.value);
  }
  panel.setProgress(0.45);
  // The interface comes from the factory the bar installs. Its name is stage 0's text, the default
  // stage.
  QAccessibleInterface* reading = QAccessible::queryAccessibleInterface(panel.bar());
  ASSERT_NE(reading, nullptr);
  EXPECT_EQ(reading->text(QAccessible::Value), "45 %");
  EXPECT_EQ(reading->text(QAccessible::Name), "Encrypting…");
}

TEST_F(ToonConnectingPanelTest, BarPaintsTheAccentFromTheStartEdge) {
  ToonConnectingPanel panel(english(), {.palette = ToonPalette(true), .progress = 0.5});
  ToonProgressBar* bar = panel.bar();
  // At 0.5 a 200-wide bar fills its left 100 pixels in a left-to-right layout. So x = 50 is accent
  // and x = 150 is track.
  bar->resize(200, ToonProgressBar::kHeight);
  const QImage image = bar->grab().toImage();
  const int y = image.height() / 2;
  EXPECT_EQ(image.pixelColor(image.width() / 4, y).rgb(), ToonPalette(true).accent().rgb());
  EXPECT_NE(image.pixelColor(image.width() * 3 / 4, y).rgb(), ToonPalette(true).accent().rgb());
}

TEST_F(ToonConnectingPanelTest, NewStageCrossFadesOver250ms) {
  ToonConnectingPanel panel(english(), {.stage = 0});
  panel.setStage(1);
  QVariantAnimation* fade = panel.stageFade();
  EXPECT_EQ(fade->duration(), 250);
  EXPECT_DOUBLE_EQ(panel.fadeValue(), 0.0);
  // The old text keeps its "toon-stage-0" key while fading.
  auto* oldText = findByKey<QLabel>(&panel, "toon-stage-0");
  ASSERT_NE(oldText, nullptr) << "the old text stays while it fades";
  EXPECT_FALSE(oldText->isHidden());
  // 125 of 250 ms gives a fade value near 0.5.
  fade->setCurrentTime(125);
  EXPECT_NEAR(panel.fadeValue(), 0.5, 0.01);
  fade->setCurrentTime(250);
  EXPECT_DOUBLE_EQ(panel.fadeValue(), 1.0);
  // Once the fade is done the old text is hidden, and the bar's name is the new stage text.
  EXPECT_TRUE(oldText->isHidden());
  EXPECT_EQ(findByKey<QLabel>(&panel, "toon-stage-1")->text(), "Connecting to the server…");
  EXPECT_EQ(panel.bar()->accessibleName(), "Connecting to the server…");
}

TEST_F(ToonConnectingPanelTest, NotNowReportsItsTap) {
  int later = 0;
  ToonConnectingPanel panel(english(), {.onLater = [&] { ++later; }});
  auto* button = findByKey<QAbstractButton>(&panel, "toon-later");
  EXPECT_EQ(button->text(), "Not now");
  testing::click(button);
  EXPECT_EQ(later, 1);
}

}  // namespace
}  // namespace ostrel::ui
