/*
 * Tests the connect panel through its widget keys, in English. It covers the body per permission,
 * failure texts by recorded kind in the error colour, a busy button that ignores taps, the 250 ms
 * cross-fade on a change of message kind, and the button following each new spec.
 */
#include "ui/onboarding_toon/toon_connect_panel.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QVariantAnimation>

#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/l10n/app_localizations.h"
#include "ui/theme/toon_buttons.h"

namespace ostrel::ui {
namespace {

using testing::findByKey;
using testing::hasKey;

const AppLocalizations& english() { return lookupAppLocalizations({"en", {}, {}}); }

class ToonConnectPanelTest : public testing::QtAppTest {
 protected:
  void SetUp() override { testing::useBuildAssetFolder(); }
};

TEST_F(ToonConnectPanelTest, BodyFollowsThePermission) {
  const std::pair<bool, const char*> cases[] = {
      {false, "Android will ask once to allow the VPN connection. Tap OK."},
      {true, "The VPN permission is already granted. One tap and you’re on."},
  };
  for (const auto& [prepared, body] : cases) {
    // Every other Spec field keeps its default, so the panel is not failed.
    ToonConnectPanel panel(english(), {.prepared = prepared});
    EXPECT_EQ(findByKey<QLabel>(&panel, "toon-title")->text(), "Connect VPN");
    EXPECT_EQ(findByKey<QLabel>(&panel, "toon-body")->text(), QString::fromUtf8(body));
    EXPECT_FALSE(hasKey(&panel, "toon-failure"));
    EXPECT_EQ(findByKey<QAbstractButton>(&panel, "toon-connect")->text(), "Connect VPN");
    EXPECT_EQ(findByKey<QAbstractButton>(&panel, "toon-later")->text(), "Not now");
  }
}

TEST_F(ToonConnectPanelTest, FailureTextOfTheRecordedKindInTheErrorColour) {
  const AppLocalizations& t = english();
  const std::pair<std::optional<ToonConnectFailure>, QString> cases[] = {
      {ToonConnectFailure::denied,
       QString::fromUtf8("Without Android’s permission the VPN can’t turn on. Tap again and choose OK.")},
      {ToonConnectFailure::unavailable, t.vpnConsentUnavailable()},
      {ToonConnectFailure::failed, QString::fromUtf8("Couldn’t connect. Try again.")},
      {std::nullopt, QString::fromUtf8("Couldn’t connect. Try again.")},
  };
  for (const auto& [kind, text] : cases) {
    // The dark palette's error colour must appear in the label's style sheet as its #AARRGGBB
    // name.
    ToonConnectPanel panel(t, {.palette = ToonPalette(true), .failed = true, .failure = kind});
    auto* failure = findByKey<QLabel>(&panel, "toon-failure");
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->text(), text);
    EXPECT_TRUE(failure->styleSheet().contains(ToonPalette(true).error().name(QColor::HexArgb)));
    EXPECT_FALSE(hasKey(&panel, "toon-body"));
  }
  // A recorded kind without the mark shows the body.
  ToonConnectPanel unmarked(t, {.failure = ToonConnectFailure::denied});
  EXPECT_FALSE(hasKey(&unmarked, "toon-failure"));
}

TEST_F(ToonConnectPanelTest, BusyShowsTheSpinnerAndTakesNoTap) {
  int connects = 0, laters = 0;
  ToonConnectPanel idle(english(), {.onConnect = [&] { ++connects; }, .onLater = [&] { ++laters; }});
  testing::click(findByKey<QWidget>(&idle, "toon-connect"));
  testing::click(findByKey<QWidget>(&idle, "toon-later"));
  EXPECT_EQ(connects, 1);
  EXPECT_EQ(laters, 1);

  ToonConnectPanel busy(english(), {.busy = true, .onConnect = [&] { ++connects; }, .onLater = [&] { ++laters; }});
  auto* connect = findByKey<ToonMintButton>(&busy, "toon-connect");
  EXPECT_EQ(connect->text(), QString::fromUtf8("Connecting…"));
  EXPECT_TRUE(connect->busy());
  // A busy button is disabled, so a click cannot reach onConnect.
  EXPECT_FALSE(connect->isEnabled());
  testing::click(connect);
  testing::click(findByKey<QWidget>(&busy, "toon-later"));
  EXPECT_EQ(connects, 1);
  // Only the connect button locks while busy, so laters reaches 2.
  EXPECT_EQ(laters, 2) << "\"Not now\" stays open while connecting";
}

// The message's alpha as its style sheet gives it.
int alphaOf(const QLabel* label) {
  const QString sheet = label->styleSheet();
  // 6 is the length of "color:". The text up to the next semicolon is parsed as a QColor.
  const int at = sheet.indexOf("color:") + 6;
  return QColor(sheet.mid(at, sheet.indexOf(';', at) - at)).alpha();
}

TEST_F(ToonConnectPanelTest, AChangeOfMessageKindCrossFadesOver250Ms) {
  const AppLocalizations& t = english();
  ToonConnectPanel panel(t, {});
  EXPECT_EQ(panel.messageFade()->state(), QAbstractAnimation::Stopped);

  // The body gives way to a failure's text.
  panel.setSpec({.failed = true, .failure = ToonConnectFailure::denied});
  ASSERT_EQ(panel.messageFade()->state(), QAbstractAnimation::Running);
  EXPECT_EQ(panel.messageFade()->duration(), 250);
  auto* failure = findByKey<QLabel>(&panel, "toon-failure");
  // The outgoing text keeps its kind's key with "-old" appended.
  auto* body = findByKey<QLabel>(&panel, "toon-body-old");
  ASSERT_NE(failure, nullptr);
  ASSERT_NE(body, nullptr) << "the old text stays while it fades";
  EXPECT_EQ(failure->text(), t.v3OnbDenied());
  // Halfway through 250 ms, each label's alpha is about 255 × 0.5.
  panel.messageFade()->setCurrentTime(125);
  EXPECT_DOUBLE_EQ(panel.fadeValue(), 0.5);
  EXPECT_NEAR(alphaOf(failure), 128, 2);
  EXPECT_NEAR(alphaOf(body), 128, 2);
  // At the end of the fade the new text is opaque, and the old one is hidden with its key cleared.
  panel.messageFade()->setCurrentTime(250);
  EXPECT_EQ(alphaOf(failure), 255);
  EXPECT_FALSE(hasKey(&panel, "toon-body-old")) << "gone once faded";
  EXPECT_FALSE(hasKey(&panel, "toon-body"));

  // Another kind fades again; the same kind with another text does not.
  panel.setSpec({.failed = true, .failure = ToonConnectFailure::failed});
  EXPECT_EQ(panel.messageFade()->state(), QAbstractAnimation::Running);
  EXPECT_EQ(findByKey<QLabel>(&panel, "toon-failure")->text(), t.v3OnbFailed());
  panel.messageFade()->setCurrentTime(250);
  // A missing kind reads as failed, the same kind, so nothing fades.
  panel.setSpec({.failed = true, .failure = std::nullopt});  // reads as failed: the same kind
  EXPECT_EQ(panel.messageFade()->state(), QAbstractAnimation::Stopped);
  // A failure → body change fades. The next line finishes that fade, so the check below sees only
  // the effect of the prepared change.
  panel.setSpec({.prepared = false});
  panel.messageFade()->setCurrentTime(250);
  // Both specs show the body, so the text changes without a fade.
  panel.setSpec({.prepared = true});
  EXPECT_EQ(panel.messageFade()->state(), QAbstractAnimation::Stopped);
  EXPECT_EQ(findByKey<QLabel>(&panel, "toon-body")->text(), t.v3OnbConnectReadyBody());
}

TEST_F(ToonConnectPanelTest, TheButtonFollowsTheNewState) {
  int connects = 0;
  ToonConnectPanel panel(english(), {.onConnect = [&] { ++connects; }});
  // The rebuilt busy button carries no action, so clicking it leaves connects at 0.
  panel.setSpec({.busy = true, .onConnect = [&] { ++connects; }});
  auto* busy = findByKey<ToonMintButton>(&panel, "toon-connect");
  EXPECT_TRUE(busy->busy());
  testing::click(busy);
  EXPECT_EQ(connects, 0);
  // The idle spec yields a new button wired to its onConnect.
  panel.setSpec({.onConnect = [&] { ++connects; }});
  auto* idle = findByKey<ToonMintButton>(&panel, "toon-connect");
  EXPECT_FALSE(idle->busy());
  testing::click(idle);
  EXPECT_EQ(connects, 1);
}

}  // namespace
}  // namespace ostrel::ui
