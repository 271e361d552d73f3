// Screenshots of the sign-in screen and its e-mail sheet, one per state, for review.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/screenshot.h"
#include "ui/signin/email_code_sheet.h"
#include "ui/signin/testing/pet_auth_fixture.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::findByKey;
using testing::LoopbackReply;
using testing::runLoopUntil;

class PetAuthScreenshotTest : public testing::PetAuthFixture {
 protected:
  void shoot(const QString& name, QSize size = testing::kScreenshotWindowSize) {
    EXPECT_TRUE(testing::takeScreenshot(navigator, name, size));
  }
  EmailCodeSheet* openSheet() {
    findByKey<QPushButton>(screen, "auth-email")->click();
    time.advance(BottomSheetOptions::kRiseDuration);
    return qobject_cast<EmailCodeSheet*>(navigator.currentRoute()->content());
  }
};

TEST_F(PetAuthScreenshotTest, ColumnRowAndScanner) {
  open();
  shoot("pet_auth_column");
  shoot("pet_auth_row", {1000, 500});
  shoot("pet_auth_small", {420, 450});
  QrScanSupport::availableForTests = true;
  navigator.removeRoute(navigator.currentRoute());
  open();
  ASSERT_TRUE(runLoopUntil([&] { return screen->state().scannerAvailable; }));
  shoot("pet_auth_scanner");
}

TEST_F(PetAuthScreenshotTest, WaitDialog) {
  primary.always("POST", "/api/auth/start", LoopbackReply::stalled());
  open();
  findByKey<QPushButton>(screen, "auth-telegram")->click();
  shoot("pet_auth_wait");
}

TEST_F(PetAuthScreenshotTest, EmailSheet) {
  primary.always("POST", "/api/auth/email/start", LoopbackReply::stalled());
  open();
  EmailCodeSheet* sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  findByKey<QLineEdit>(sheet, "auth-email-field")->setText("someone@example.com");
  shoot("email_sheet_address");
  findByKey<QPushButton>(sheet, "auth-email-send")->click();
  shoot("email_sheet_busy");
  navigator.maybePop();
  primary.always("POST", "/api/auth/email/start", LoopbackReply::json(200, "{}"));
  sheet = openSheet();
  findByKey<QLineEdit>(sheet, "auth-email-field")->setText("someone@example.com");
  findByKey<QPushButton>(sheet, "auth-email-send")->click();
  ASSERT_TRUE(runLoopUntil([&] { return sheet->codeSent() && !sheet->busy(); }));
  findByKey<QLineEdit>(sheet, "auth-code-field")->setText("1234");
  shoot("email_sheet_code");
}

}  // namespace
}  // namespace ostrel::ui
