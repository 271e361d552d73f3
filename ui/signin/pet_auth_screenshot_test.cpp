// Screenshots of the sign-in screen and its e-mail sheet, one per state, for review.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/screenshot.h"
#include "ui/signin/email_code_sheet.h"
#include "ui/foundation/platform_look.h"
#include "ui/signin/testing/pet_auth_fixture.h"
#include "ui/signin/toon_email_sheet.h"
#include "ui/settings/testing/scoped_app_language.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::findByKey;
using testing::LoopbackReply;
using testing::runLoopUntil;

// Fixture for the sign-in screenshots, built on PetAuthFixture. It adds an app language scoped to
// the navigator and helpers that shoot the window and open the e-mail sheet.
class PetAuthScreenshotTest : public testing::PetAuthFixture {
 protected:
  void SetUp() override {
    PetAuthFixture::SetUp();
    // Set after the base SetUp, since it needs the navigator. It is held in an optional so that a
    // test can switch it through `set`, as the Arabic test does.
    language.emplace(&navigator, LocaleCode{"en", {}, {}});
  }
  void shoot(const QString& name, QSize size = testing::kScreenshotWindowSize) {
    // EXPECT, not ASSERT: a failed screenshot is recorded, and the test goes on to shoot its later
    // states.
    EXPECT_TRUE(testing::takeScreenshot(navigator, name, size));
  }
  EmailCodeSheet* openSheet() {
    findByKey<QPushButton>(screen, "auth-email")->click();
    // Advancing fake time by the rise duration lets the sheet finish rising before any shot. The
    // cast answers null when the top route holds no EmailCodeSheet.
    time.advance(BottomSheetOptions::kRiseDuration);
    return qobject_cast<EmailCodeSheet*>(navigator.currentRoute()->content());
  }

  std::optional<testing::ScopedAppLanguage> language;
};

TEST_F(PetAuthScreenshotTest, ColumnRowAndScanner) {
  open();
  shoot("pet_auth_column");
  // The same state shot at two more window sizes, 1000 × 500 and 420 × 450.
  shoot("pet_auth_row", {1000, 500});
  shoot("pet_auth_small", {420, 450});
  // The flag is read when the screen opens, so the screen is removed and opened again. The loop
  // then waits for the check to report the scanner as available.
  QrScanSupport::availableForTests = true;
  navigator.removeRoute(navigator.currentRoute());
  open();
  ASSERT_TRUE(runLoopUntil([&] { return screen->state().scannerAvailable; }));
  shoot("pet_auth_scanner");
}

TEST_F(PetAuthScreenshotTest, WaitDialog) {
  // A stalled reply keeps the start request pending, so the waiting state is still on screen for
  // the shot.
  primary.always("POST", "/api/auth/start", LoopbackReply::stalled());
  open();
  findByKey<QPushButton>(screen, "auth-telegram")->click();
  shoot("pet_auth_wait");
}

TEST_F(PetAuthScreenshotTest, EmailSheet) {
  // Stalled here too, so that "busy" is shot while the send is still pending.
  primary.always("POST", "/api/auth/email/start", LoopbackReply::stalled());
  open();
  EmailCodeSheet* sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  findByKey<QLineEdit>(sheet, "auth-email-field")->setText("someone@example.com");
  shoot("email_sheet_address");
  findByKey<QPushButton>(sheet, "auth-email-send")->click();
  shoot("email_sheet_busy");
  navigator.maybePop();
  // After the sheet is closed, a 200 reply lets the second send finish. The test waits for
  // `codeSent` and not busy before typing the code.
  primary.always("POST", "/api/auth/email/start", LoopbackReply::json(200, "{}"));
  sheet = openSheet();
  findByKey<QLineEdit>(sheet, "auth-email-field")->setText("someone@example.com");
  findByKey<QPushButton>(sheet, "auth-email-send")->click();
  ASSERT_TRUE(runLoopUntil([&] { return sheet->codeSent() && !sheet->busy(); }));
  findByKey<QLineEdit>(sheet, "auth-code-field")->setText("1234");
  shoot("email_sheet_code");
}

// The panel as the cartoon onboarding hosts it: on the page colour, with room
// around it, at the top of a 420 × 720 window.
class ToonPanelScreenshotTest : public PetAuthScreenshotTest {
 protected:
  void TearDown() override {
    // Brightness is shared across tests, so it goes back to light even when a test set it dark.
    PlatformLook::brightness().announce(PlatformBrightness::light);
    PetAuthScreenshotTest::TearDown();
  }
  PetAuthScreen* hostPanel(bool dark) {
    PlatformLook::brightness().announce(dark ? PlatformBrightness::dark : PlatformBrightness::light);
    auto* host = new QWidget;
    host->setObjectName("toon-host");
    host->setAutoFillBackground(true);
    QPalette palette = host->palette();
    palette.setColor(QPalette::Window, ToonPalette(dark).page());
    host->setPalette(palette);
    auto* column = new QVBoxLayout(host);
    // The panel sits 24 in from the sides with 360 above it. The stretch below keeps it at its own
    // height instead of filling the window.
    column->setContentsMargins(24, 360, 24, 24);
    PetAuthScreenDeps deps;
    deps.frames = &frames;
    // Replaces the fixture's screen with a panel sized from 420 × 720 metrics and parented to the
    // coloured host.
    screen = new PetAuthScreen(testing::englishTexts(), ToonMetrics(QSizeF(420, 720)), false, deps, host);
    column->addWidget(screen);
    column->addStretch(1);
    navigator.push(host);
    return screen;
  }
};

TEST_F(ToonPanelScreenshotTest, PanelLightDarkAndWithANotice) {
  primary.always("POST", "/api/auth/start",
                 LoopbackReply::json(200, R"({"deeplink":"https://t.me/b?start=n","nonce":"n"})"));
  // With `launchAnswer` false, pressing the Telegram button leads to the notice the loop waits for
  // before its shot.
  launchAnswer = false;
  for (bool dark : {false, true}) {
    hostPanel(dark);
    shoot(dark ? "toon_panel_dark" : "toon_panel_light");
    findByKey<QAbstractButton>(screen, "auth-telegram")->click();
    ASSERT_TRUE(runLoopUntil([&] { return testing::hasKey(screen, "auth-notice"); }));
    shoot(dark ? "toon_panel_dark_notice" : "toon_panel_light_notice");
    // Removes the host route, so the next pass pushes a fresh host in the other brightness.
    navigator.removeRoute(navigator.currentRoute());
  }
}

TEST_F(ToonPanelScreenshotTest, CartoonSheet) {
  // The send gets a 500 reply. The test still waits for the sheet to settle before it shoots the
  // code field with its error.
  primary.on("POST", "/api/auth/email/start", LoopbackReply::json(500, "{}"));
  hostPanel(false);
  findByKey<QAbstractButton>(screen, "auth-email")->click();
  time.advance(BottomSheetOptions::kRiseDuration);
  auto* sheet = qobject_cast<ToonEmailSheet*>(navigator.currentRoute()->content());
  ASSERT_NE(sheet, nullptr);
  findByKey<QLineEdit>(sheet, "auth-email-field")->setText("someone@example.com");
  shoot("toon_sheet_address");
  findByKey<QAbstractButton>(sheet, "auth-email-send")->click();
  ASSERT_TRUE(runLoopUntil([&] { return sheet->codeSent() && !sheet->busy(); }));
  findByKey<QLineEdit>(sheet, "auth-code-field")->setText("1234");
  shoot("toon_sheet_code_error");
}

TEST_F(PetAuthScreenshotTest, ScreenAndEmailSheetInArabic) {
  primary.always("POST", "/api/auth/email/start", LoopbackReply::stalled());
  PetAuthScreenDeps deps;
  deps.frames = &frames;
  // The link claim shares the fixture's fake time, as the fixture's own screen does.
  deps.linkClaim.time = &time;
  language->set({"ar", {}, {}});
  // Built after the switch to Arabic, so the screen takes its texts from the new language.
  screen = new PetAuthScreen(language->texts(), deps);
  navigator.push(screen);
  shoot("pet_auth_column-ar");
  EmailCodeSheet* sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  findByKey<QLineEdit>(sheet, "auth-email-field")->setText("someone@example.com");
  shoot("email_sheet_address-ar");
  findByKey<QPushButton>(sheet, "auth-email-send")->click();
  shoot("email_sheet_busy-ar");
}

}  // namespace
}  // namespace ostrel::ui
