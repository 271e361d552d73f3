// Screenshots of the cartoon onboarding's panels, each on a surface card at
// the bottom of a cartoon page, light and dark where the palette differs.
#include <gtest/gtest.h>

#include <QFrame>
#include <QVBoxLayout>

#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/screenshot.h"
#include "ui/l10n/app_localizations.h"
#include "ui/onboarding_toon/toon_connect_panel.h"
#include "ui/onboarding_toon/toon_consent_panel.h"
#include "ui/onboarding_toon/toon_country_field.h"
#include "ui/onboarding_toon/toon_from_panel.h"
#include "ui/onboarding_toon/toon_protected_panel.h"
#include "ui/onboarding_toon/toon_panel_text.h"
#include "ui/settings/testing/scoped_app_language.h"
#include "ui/theme/widget_looks.h"

namespace ostrel::ui {
namespace {

// English and Arabic text; Arabic shows the panels right to left.
const AppLocalizations& english() { return lookupAppLocalizations({"en", {}, {}}); }
const AppLocalizations& arabic() { return lookupAppLocalizations({"ar", {}, {}}); }

class ToonPanelsScreenshotTest : public testing::QtAppTest {
 protected:
  void SetUp() override { testing::useBuildAssetFolder(); }

  // `panel` on a card of the surface colour at the bottom of the page, shown in `language`.
  void shoot(ToonPalette palette, QWidget* panel, const QString& name, const char* language = "en") {
    QWidget page;
    testing::ScopedAppLanguage shown(&page, {language, {}, {}});
    applyToonTheme(&page, palette);
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(12, 12, 12, 12);
    column->addStretch(1);
    auto* card = new QFrame(&page);
    card->setObjectName("card");
    // Makes the style sheet's background and rounded corners paint on the frame.
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("QFrame#card{background:%1;border-radius:32px;}").arg(cssColor(palette.surface())));
    auto* inside = new QVBoxLayout(card);
    inside->setContentsMargins(22, 22, 22, 18);
    // Reparented into the card, so the panel is deleted with the local page when shoot returns.
    panel->setParent(card);
    inside->addWidget(panel);
    column->addWidget(card);
    // Taken while the page is alive; `name` keys the stored picture.
    EXPECT_TRUE(testing::takeScreenshot(page, name));
  }
};

TEST_F(ToonPanelsScreenshotTest, Consent) {
  // The callbacks are empty because nothing is clicked in a screenshot; light and dark are both
  // shot because the consent panel takes the palette.
  shoot(ToonPalette(false), new ToonConsentPanel(english(), {.palette = ToonPalette(false), .onAccept = [] {}, .onMore = [] {}}), "toon-panel-consent");
}

TEST_F(ToonPanelsScreenshotTest, ConsentDark) {
  shoot(ToonPalette(true), new ToonConsentPanel(english(), {.palette = ToonPalette(true), .onAccept = [] {}, .onMore = [] {}}), "toon-panel-consent-dark");
}

TEST_F(ToonPanelsScreenshotTest, Connect) {
  shoot(ToonPalette(false), new ToonConnectPanel(english(), {.onConnect = [] {}, .onLater = [] {}}),
        "toon-panel-connect");
}

// The connect panel in its failed state with a denied failure.
TEST_F(ToonPanelsScreenshotTest, ConnectFailed) {
  shoot(ToonPalette(false),
        new ToonConnectPanel(english(), {.failed = true, .failure = ToonConnectFailure::denied, .onConnect = [] {},
                                         .onLater = [] {}}),
        "toon-panel-connect-failed");
}

TEST_F(ToonPanelsScreenshotTest, Protected) {
  shoot(ToonPalette(false), new ToonProtectedPanel(english(), {.onFinish = [] {}}), "toon-panel-protected");
}

// The From panel with a country and signed in; the next two drop sign-in or the country.
TEST_F(ToonPanelsScreenshotTest, From) {
  shoot(ToonPalette(false),
        new ToonFromPanel(english(), {.country = "DE", .signedIn = true, .onPick = [] {}, .onContinue = [] {}}),
        "toon-panel-from");
}

TEST_F(ToonPanelsScreenshotTest, FromSignedOut) {
  shoot(ToonPalette(false),
        new ToonFromPanel(english(), {.country = "DE", .signedIn = false, .onPick = [] {}, .onContinue = [] {}}),
        "toon-panel-from-signed-out");
}

TEST_F(ToonPanelsScreenshotTest, FromNoCountry) {
  shoot(ToonPalette(false), new ToonFromPanel(english(), {.signedIn = true, .onPick = [] {}, .onContinue = [] {}}),
        "toon-panel-from-no-country");
}

// The country field as the country panel lays it out, with a country, with
// none, and at text scale 1.5.
TEST_F(ToonPanelsScreenshotTest, CountryField) {
  const ToonPalette palette(false);
  auto* fields = new QWidget;
  auto* column = new QVBoxLayout(fields);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(toonPanelTitle(fields, ToonMetrics(QSizeF(420, 720)), palette, english().v3OnbFromTitle(), 30));
  column->addWidget(new ToonCountryField(english(), "DE", palette, 1.0, [] {}));
  column->addWidget(new ToonCountryField(english(), "", palette, 1.0, [] {}));
  column->addWidget(new ToonCountryField(english(), "BA", palette, 1.5, [] {}));
  shoot(palette, fields, "toon-country-field");
}

// Four panels shot in Arabic, each with "ar" as the page's language, to show their right-to-left
// layout.
TEST_F(ToonPanelsScreenshotTest, PanelsInArabic) {
  const ToonPalette light(false);
  const char* rtl = "ar";
  shoot(light, new ToonConsentPanel(arabic(), {.palette = light, .onAccept = [] {}, .onMore = [] {}}),
        "toon-panel-consent-ar", rtl);
  shoot(light,
        new ToonConnectPanel(arabic(), {.failed = true, .failure = ToonConnectFailure::denied, .onConnect = [] {},
                                        .onLater = [] {}}),
        "toon-panel-connect-failed-ar", rtl);
  shoot(light, new ToonProtectedPanel(arabic(), {.onFinish = [] {}}), "toon-panel-protected-ar", rtl);
  shoot(light, new ToonFromPanel(arabic(), {.country = "DE", .signedIn = true, .onPick = [] {}, .onContinue = [] {}}),
        "toon-panel-from-ar", rtl);
}

}  // namespace
}  // namespace ostrel::ui
