/*
 * Tests the TV consent screen inside FirstRunEnv, with the navigator sized 1280 × 720. SetUp wraps
 * the quiet consent steps' save so that it counts writes, and open counts calls to the accepted
 * callback. The tests check the texts, the QR keys per language and the first focus. They also
 * check that pressing Accept twice stores once, and that a failed write leaves Accept usable.
 */
#include "ui/tv/tv_consent_screen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QUrl>

#include "ui/first_run/testing/first_run_env.h"
#include "ui/first_run/testing/quiet_consent_steps.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/settings/app_config.h"
#include "ui/tv/tv_button.h"

namespace ostrel::ui {
namespace {

using testing::findByKey;

class TvConsentTest : public testing::FirstRunEnv {
 protected:
  void SetUp() override {
    FirstRunEnv::SetUp();
    nav.navigator.resize(1280, 720);
    ConsentAcceptSteps steps = testing::quietConsentSteps();
    auto save = steps.save;
    // The wrapper only counts, then delegates, so what is saved stays the same.
    steps.save = [this, save](bool ads, bool analytics) {
      ++saves;
      return save(ads, analytics);
    };
    // Set before any screen is built, so every applyAccept in these tests runs these steps.
    PrivacyConsentScreen::acceptSteps = steps;
  }
  TvConsentScreen* open() {
    auto* screen = show(new TvConsentScreen([this] { ++accepted; }));
    nav.navigator.activateWindow();
    // Lets the build and the autofocus settle before the tests read children.
    QCoreApplication::processEvents();
    return screen;
  }

  int saves = 0;
  int accepted = 0;
};

TEST_F(TvConsentTest, ShowsTheTextsTheCodesAndFocusesAccept) {
  auto* screen = open();
  EXPECT_EQ(findByKey<QLabel>(screen, "tv-consent-title")->text(), "We value your privacy");
  auto* trust = findByKey<QLabel>(screen, "tv-consent-trust");
  EXPECT_EQ(trust->text(), "No activity logs · Encrypted");
  // The label's colour lives in its style sheet, so the accent is checked there by its hex.
  EXPECT_TRUE(trust->styleSheet().contains("#19b895")) << "in the accent";
  EXPECT_EQ(findByKey<QLabel>(screen, "tv-consent-scan-hint")->text(), "Scan with your phone to read");
  auto* terms = findByKey<QWidget>(screen, "tv-qr:" + AppConfig::termsUrlFor("en"));
  auto* privacy = findByKey<QWidget>(screen, "tv-qr:" + AppConfig::privacyUrlFor("en"));
  ASSERT_NE(terms, nullptr);
  ASSERT_NE(privacy, nullptr);
  EXPECT_EQ(QUrl(AppConfig::termsUrlFor("en")).path(), "/terms/");
  QStringList captions;
  for (auto* caption : screen->findChildren<QLabel*>("tv-qr-caption")) captions << caption->text();
  EXPECT_EQ(captions, (QStringList{"Terms of Service", "Privacy Policy"}));
  // Focus can arrive a few event loop turns later, so it is polled rather than read once.
  EXPECT_TRUE(testing::runLoopUntil([&] { return QApplication::focusWidget() == screen->acceptButton(); }));
  EXPECT_EQ(screen->acceptButton()->objectName(), "tv-consent-accept");
  EXPECT_EQ(screen->acceptButton()->label(), "Accept");
}

TEST_F(TvConsentTest, RussianTextsGiveTheRussianPages) {
  scope->setCatalogue(language(u"ru"));
  auto* screen = open();
  EXPECT_EQ(QUrl(AppConfig::termsUrlFor("ru")).path(), "/ru/terms/");
  EXPECT_NE(findByKey<QWidget>(screen, "tv-qr:" + AppConfig::termsUrlFor("ru")), nullptr);
  EXPECT_NE(findByKey<QWidget>(screen, "tv-qr:" + AppConfig::privacyUrlFor("ru")), nullptr);
}

TEST_F(TvConsentTest, AcceptPressedTwiceStoresOnce) {
  auto* screen = open();
  screen->acceptButton()->setFocus();
  QTest::keyClick(screen->acceptButton(), Qt::Key_Return);
  // This press lands while the first acceptConsent is suspended, so the busy guard drops it.
  QTest::keyClick(screen->acceptButton(), Qt::Key_Return);
  ASSERT_TRUE(testing::runLoopUntil([&] { return accepted == 1; }));
  // The short wait gives a wrongly repeated save time to show before the counts are read.
  QTest::qWait(20);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(accepted, 1);
  EXPECT_TRUE(Consent::decided());
  // On success _busy is never reset, so the screen stays inert until it is replaced.
  EXPECT_TRUE(screen->busy()) << "the gate replaces the screen";
}

TEST_F(TvConsentTest, AFailedWriteLeavesAcceptUsableAgain) {
  auto* screen = open();
  // Makes the preference write fail, so applyAccept throws and the catch branch resets busy.
  prefsBackend->FailWrite(QStringLiteral("disk_full"));
  (void)screen->acceptConsent();
  ASSERT_TRUE(testing::runLoopUntil([&] { return !screen->busy(); }));
  EXPECT_FALSE(screen->acceptButton()->busy());
  EXPECT_EQ(accepted, 0);
  // Clearing the failure shows that the same screen accepts on the next try.
  prefsBackend->FailWrite(std::nullopt);
  (void)screen->acceptConsent();
  ASSERT_TRUE(testing::runLoopUntil([&] { return accepted == 1; }));
}

}  // namespace
}  // namespace ostrel::ui
