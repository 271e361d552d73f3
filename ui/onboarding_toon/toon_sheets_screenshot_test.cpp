// Screenshots of the cartoon onboarding's sheets and e-mail panel, one per
// state, light and dark where the palette differs.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include "ui/account/testing/account_test_env.h"
#include "ui/foundation/navigator.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/foundation/testing/screenshot.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/onboarding_toon/toon_consent_sheet.h"
#include "ui/onboarding_toon/toon_country_picker.h"
#include "ui/onboarding_toon/toon_email_panel.h"
#include "ui/onboarding_toon/toon_panel_hosts.h"
#include "ui/onboarding_toon/toon_panel_layer.h"
#include "ui/settings/testing/scoped_app_language.h"
#include "ui/theme/toon_buttons.h"
#include "ui/theme/widget_looks.h"

namespace ostrel::ui {
namespace {

using platform::prefs::Value;
using testing::findByKey;

// Offers two surfaces: the navigator, where sheets rise over a pushed page, and the plain `page`,
// which holds the e-mail panel or panel layer. Each test uses one of them.
class ToonSheetsScreenshotTest : public testing::AccountTestEnv {
 protected:
  void SetUp() override {
    AccountTestEnv::SetUp();
    testing::useBuildAssetFolder();
    // `sendImpl` is static. While `holding` is set, the stub waits for `release.changed` before
    // answering ok, which keeps the panel in its sending phase. Otherwise it answers ok at once.
    // TearDown clears it, so no later test runs a lambda that captured this fixture.
    ToonEmailPanel::sendImpl = [this](QString) -> QCoro::Task<EmailPrefsResult> {
      if (holding) {
        auto released = qCoro(&release, &Observable::changed);
        co_await released;
      }
      co_return EmailPrefsResult{.ok = true};
    };
  }
  void TearDown() override {
    ToonEmailPanel::sendImpl = nullptr;
    AccountTestEnv::TearDown();
  }

  // A cartoon page under the sheets: the page colour and a title.
  void openPage(bool dark) {
    const ToonPalette palette(dark);
    applyToonTheme(&navigator, palette);
    // The language scope is made from `language` at this point, so the Arabic tests must set it
    // before calling.
    shown.emplace(&navigator, LocaleCode{language, {}, {}});
    const AppLocalizations& texts = shown->texts();
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 40, 24, 24);
    auto* title = plainLabel(page, "title", QStringLiteral("color:%1;").arg(cssColor(palette.strong())));
    title->setFont(toonFont(30, QFont::Black));
    title->setText(texts.v3OnbFromTitle());
    title->setWordWrap(true);
    column->addWidget(title);
    column->addStretch(1);
    // The navigator is sized to the screenshot size before the page is pushed.
    navigator.resize(testing::kScreenshotWindowSize);
    navigator.push(page);
  }
  // Advances virtual time by the sheet's rise duration and then processes events, so the sheet is
  // drawn fully risen.
  void rise() {
    nav.time.advance(BottomSheetOptions::kRiseDuration);
    QCoreApplication::processEvents();
  }
  void shoot(const QString& name) { EXPECT_TRUE(testing::takeScreenshot(navigator, name)); }

  // The e-mail panel on a cartoon page, with "userEmail" stored as `stored`.
  ToonEmailPanel* emailPanel(bool dark, std::optional<QString> stored) {
    // The "userEmail" pref is stored only when `stored` has a value. The backend is set before
    // `start()`.
    useBackend(stored ? platform::prefs::Values{{"userEmail", Value(*stored)}} : platform::prefs::Values{});
    start();
    const ToonPalette palette(dark);
    applyToonTheme(&page, palette);
    shown.emplace(&page, LocaleCode{language, {}, {}});
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(24, 32, 24, 20);
    auto* panel = new ToonEmailPanel({.palette = palette, .metrics = ToonMetrics(QSizeF(420, 720)),
                                      .onDone = [] {}, .onEvent = [](const QVariantMap&) {}},
                                     &page);
    column->addWidget(panel);
    page.resize(testing::kScreenshotWindowSize);
    page.show();
    // One round of events lets the shown page lay out before the caller types, clicks or shoots.
    QCoreApplication::processEvents();
    return panel;
  }
  void shootPage(const QString& name) { EXPECT_TRUE(testing::takeScreenshot(page, name)); }

  QString language = "en";
  testing::TestNavigator nav;
  Navigator& navigator = nav.navigator;
  QWidget page;
  bool holding = false;
  // Emitting its `changed` signal lets a held send answer.
  Observable release;
  // Last, so that it ends before the windows it turned.
  std::optional<testing::ScopedAppLanguage> shown;
};

TEST_F(ToonSheetsScreenshotTest, ConsentSheetLight) {
  openPage(false);
  // `answer` holds the sheet's result until the test ends and is never awaited.
  auto answer = showToonConsentSheet(navigator.currentRoute()->content(), ToonPalette(false));
  rise();
  shoot("toon-consent-sheet-light");
}

TEST_F(ToonSheetsScreenshotTest, ConsentSheetDark) {
  openPage(true);
  auto answer = showToonConsentSheet(navigator.currentRoute()->content(), ToonPalette(true));
  rise();
  shoot("toon-consent-sheet-dark");
}

TEST_F(ToonSheetsScreenshotTest, CountryPicker) {
  openPage(false);
  auto answer = showToonCountryPicker(navigator.currentRoute()->content(), ToonPalette(false), "DE");
  rise();
  shoot("toon-country-picker");
}

TEST_F(ToonSheetsScreenshotTest, CountryPickerDark) {
  openPage(true);
  auto answer = showToonCountryPicker(navigator.currentRoute()->content(), ToonPalette(true), "DE");
  rise();
  shoot("toon-country-picker-dark");
}

TEST_F(ToonSheetsScreenshotTest, CountryPickerSearch) {
  openPage(false);
  auto answer = showToonCountryPicker(navigator.currentRoute()->content(), ToonPalette(false), "DE");
  rise();
  // The search text is set, and events are processed before the shot.
  findByKey<QLineEdit>(&navigator, "toon-country-search")->setText("us");
  QCoreApplication::processEvents();
  shoot("toon-country-picker-search");
}

TEST_F(ToonSheetsScreenshotTest, CountryPickerNoneFound) {
  openPage(false);
  auto answer = showToonCountryPicker(navigator.currentRoute()->content(), ToonPalette(false), "DE");
  rise();
  findByKey<QLineEdit>(&navigator, "toon-country-search")->setText("Atlantis");
  QCoreApplication::processEvents();
  shoot("toon-country-picker-none-found");
}

TEST_F(ToonSheetsScreenshotTest, EmailForm) {
  emailPanel(false, std::nullopt);
  shootPage("toon-email-form");
}

TEST_F(ToonSheetsScreenshotTest, EmailFormDark) {
  emailPanel(true, std::nullopt);
  shootPage("toon-email-form-dark");
}

TEST_F(ToonSheetsScreenshotTest, EmailKnown) {
  emailPanel(false, QString("moki.fan@example.com"));
  shootPage("toon-email-known");
}

TEST_F(ToonSheetsScreenshotTest, EmailInvalid) {
  ToonEmailPanel* panel = emailPanel(false, std::nullopt);
  // Accept is clicked and the shot taken right away, without running the loop.
  findByKey<QLineEdit>(panel, "toon-email-field")->setText("moki@example");
  testing::click(findByKey<QWidget>(panel, "toon-email-accept"));
  shootPage("toon-email-invalid");
}

TEST_F(ToonSheetsScreenshotTest, EmailSending) {
  // `holding` must be set before the click starts the send. The shot is taken while the send
  // waits, and `release` is emitted at the end so the waiting coroutine can finish before TearDown
  // clears `sendImpl`.
  holding = true;
  ToonEmailPanel* panel = emailPanel(false, std::nullopt);
  findByKey<QLineEdit>(panel, "toon-email-field")->setText("moki.fan@example.com");
  testing::click(findByKey<QWidget>(panel, "toon-email-accept"));
  shootPage("toon-email-sending");
  emit release.changed();
}

TEST_F(ToonSheetsScreenshotTest, EmailDone) {
  ToonEmailPanel* panel = emailPanel(false, QString("moki.fan@example.com"));
  // No text is typed. Accept is clicked with only the stored address, and the loop runs until the
  // phase reaches done.
  testing::click(findByKey<QWidget>(panel, "toon-email-accept"));
  ASSERT_TRUE(testing::runLoopUntil([panel] { return panel->phase() == ToonEmailPanel::Phase::done; }));
  storedPrefs();
  // The phase is checked again after `storedPrefs()`, just before the shot.
  ASSERT_EQ(panel->phase(), ToonEmailPanel::Phase::done);
  shootPage("toon-email-done");
}

// The e-mail step's panel as the screen hosts it: in the panel layer's card.
TEST_F(ToonSheetsScreenshotTest, EmailPanelInItsCard) {
  useBackend({});
  start();
  const ToonPalette palette(false);
  const ToonMetrics metrics(QSizeF(420, 720));
  applyToonTheme(&page, palette);
  shown.emplace(&page, LocaleCode{"en", {}, {}});
  Observable back;
  // The panel reaches the layer through `toonEmailPanelHost` with a local `back` Observable. The
  // layer is given 0, 0, 420, 720 directly, and `page` is not shown first, unlike in `emailPanel`.
  auto* layer = new ToonPanelLayer({.palette = palette, .metrics = metrics}, "email",
                                   toonEmailPanelHost(palette, metrics, [] {}, nullptr, &back), &page);
  layer->setGeometry(0, 0, 420, 720);
  shootPage("toon-panel-email");
}

TEST_F(ToonSheetsScreenshotTest, ConsentSheetInArabic) {
  // `language` must be set before `openPage`, which reads it into the locale.
  language = "ar";
  openPage(false);
  auto answer = showToonConsentSheet(navigator.currentRoute()->content(), ToonPalette(false));
  rise();
  shoot("toon-consent-sheet-light-ar");
}

TEST_F(ToonSheetsScreenshotTest, CountryPickerInArabic) {
  language = "ar";
  openPage(false);
  auto answer = showToonCountryPicker(navigator.currentRoute()->content(), ToonPalette(false), "DE");
  rise();
  shoot("toon-country-picker-ar");
}

TEST_F(ToonSheetsScreenshotTest, EmailFormInArabic) {
  language = "ar";
  ToonEmailPanel* panel = emailPanel(false, std::nullopt);
  // Despite the test's name, the address is typed and accept is clicked, so the shot is saved
  // under the invalid name.
  findByKey<QLineEdit>(panel, "toon-email-field")->setText("moki@example");
  testing::click(findByKey<QWidget>(panel, "toon-email-accept"));
  shootPage("toon-email-invalid-ar");
}

}  // namespace
}  // namespace ostrel::ui
