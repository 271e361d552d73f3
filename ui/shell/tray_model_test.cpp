/*
 * Checks the tray's pure model. It covers the labels, icon and toggle state that
 * trayPresentationFor gives each connection phase in English, and that another catalogue fills the
 * same fields differently. It checks that equality and std::hash see every field of
 * TrayPresentation, and that trayMenuFor lays out its six entries in a fixed order. It also checks
 * that both icon assets load as 32×32 ICO images from the build's asset folder.
 */
#include "ui/shell/tray_model.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include <QImage>

#include "ui/foundation/assets.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/l10n/app_localizations.h"

namespace ostrel::ui {
namespace {

// The English catalogue, looked up by locale name, serves as the reference for every expected
// string below.
const AppLocalizations& english() { return lookupAppLocalizations(LocaleCode::fromName(u"en")); }

TEST(TrayPresentationForTest, EveryPhaseInEnglish) {
  struct Case {
    VudEdePhase phase;
    QString status, toggle;
    bool enabled;
    QString icon;
  };
  const QString on = "assets/desktop/tray_connected.ico";
  const QString off = "assets/desktop/tray_disconnected.ico";
  // Disconnecting and disconnected share their labels and icon and differ only in toggleEnabled.
  // Connecting also greys out the toggle but has its own status. Blocked offers Disconnect under
  // the disconnected icon.
  const Case cases[] = {
      {VudEdePhase::connected, "Connected", "Disconnect", true, on},
      {VudEdePhase::blocked, "Internet blocked by kill switch", "Disconnect", true, off},
      {VudEdePhase::connecting, "Connecting…", "Connect", false, off},
      {VudEdePhase::disconnecting, "Disconnected", "Connect", false, off},
      {VudEdePhase::disconnected, "Disconnected", "Connect", true, off},
  };
  for (const Case& c : cases) {
    const TrayPresentation p = trayPresentationFor(c.phase, english());
    // Names the phase in a failure's output, since every case runs in one test.
    SCOPED_TRACE(phaseName(c.phase).toStdString());
    EXPECT_EQ(p.statusLabel, c.status);
    EXPECT_EQ(p.toggleLabel, c.toggle);
    EXPECT_EQ(p.toggleEnabled, c.enabled);
    EXPECT_EQ(p.iconAsset, c.icon);
    // The tooltip is the app-name prefix, an em dash, then the status label, so it changes with
    // every phase.
    EXPECT_EQ(p.tooltip, "Ostrel — " + c.status);
    EXPECT_EQ(p.openLabel, "Open Ostrel");
    EXPECT_EQ(p.quitLabel, "Quit Ostrel");
  }
}

TEST(TrayPresentationForTest, OtherLanguagesFillEveryField) {
  const TrayPresentation p = trayPresentationFor(VudEdePhase::blocked, lookupAppLocalizations(LocaleCode::fromName(u"de")));
  // The same phase read from the German catalogue must differ from English in at least one field.
  // Its tooltip must still embed its own status label.
  EXPECT_NE(p, trayPresentationFor(VudEdePhase::blocked, english()));
  EXPECT_TRUE(p.tooltip.contains(p.statusLabel));
}

TEST(TrayPresentationTest, EqualityAndHashCoverEveryField) {
  const TrayPresentation base = trayPresentationFor(VudEdePhase::disconnected, english());
  // Each of the seven variants changes exactly one field of the base.
  std::vector<TrayPresentation> variants(7, base);
  variants[0].iconAsset += "x";
  variants[1].tooltip += "x";
  variants[2].statusLabel += "x";
  variants[3].toggleLabel += "x";
  variants[4].toggleEnabled = !base.toggleEnabled;
  variants[5].openLabel += "x";
  variants[6].quitLabel += "x";
  std::unordered_set<TrayPresentation> seen{base};
  for (const TrayPresentation& v : variants) {
    EXPECT_NE(v, base);
    // Insertion succeeds only if the set finds no equal element, so a field left out of operator==
    // would fail here.
    EXPECT_TRUE(seen.insert(v).second);
  }
  // Building the same phase twice gives an equal value with an equal hash, so the presentation is
  // deterministic.
  EXPECT_EQ(trayPresentationFor(VudEdePhase::disconnected, english()), base);
  EXPECT_EQ(std::hash<TrayPresentation>{}(trayPresentationFor(VudEdePhase::disconnected, english())),
            std::hash<TrayPresentation>{}(base));
}

TEST(TrayMenuForTest, SixEntriesInOrder) {
  const QList<TrayMenuEntry> menu = trayMenuFor(trayPresentationFor(VudEdePhase::connecting, english()));
  // The entries are {key, kind, label, disabled}, with id left at 0. While connecting, the toggle
  // is disabled because toggleEnabled is false. Status and both separators are always disabled.
  const QList<TrayMenuEntry> want = {
      {"status", "normal", "Connecting…", true},
      {"", "separator", "", true},
      {"toggle", "normal", "Connect", true},
      {"open", "normal", "Open Ostrel", false},
      {"", "separator", "", true},
      {"quit", "normal", "Quit Ostrel", false},
  };
  EXPECT_EQ(menu, want);
  // In the connected phase the toggle (the third entry) is enabled.
  EXPECT_FALSE(trayMenuFor(trayPresentationFor(VudEdePhase::connected, english()))[2].disabled);
}

TEST(TrayIconsTest, BothIconsShipAsIcoFiles) {
  testing::qtApp();
  testing::useBuildAssetFolder();
  for (const char* icon : {kTrayConnectedIcon, kTrayDisconnectedIcon}) {
    // The format is named explicitly, and the path is resolved through assetPath against the build
    // asset folder set just above.
    const QImage image(assetPath(QString::fromLatin1(icon)), "ico");
    EXPECT_FALSE(image.isNull()) << icon;
    EXPECT_EQ(image.size(), QSize(32, 32)) << icon;
  }
}

}  // namespace
}  // namespace ostrel::ui
