#include "ui/signin/qr_scan_screen.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "ui/account/testing/account_test_env.h"
#include "ui/foundation/app_lifecycle.h"
#include "ui/foundation/preferences.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/theme/pet_theme.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;
using testing::findByKey;
using testing::runLoopUntil;

const AppLocalizations& english() { return lookupAppLocalizations(LocaleCode::fromName(u"en")); }

// A camera the test drives.
class FakeCamera final : public CameraScannerView {
 public:
  using CameraScannerView::CameraScannerView;
};

class QrScanScreenTest : public testing::AccountTestEnv {
 protected:
  void SetUp() override {
    AccountTestEnv::SetUp();
    start();
    testing::useBuildAssetFolder();
    QrScanPlatform::makeCameraView = [this](QWidget* parent) {
      ++camerasMade;
      return static_cast<CameraScannerView*>(new FakeCamera(parent));
    };
    QrScanPlatform::openAppSettings = [this] { ++settingsOpened; };
    QrScanPlatform::selectionClick = [this] { ++clicks; };
    applyPetTheme(&navigator);
    new LocalizationScope(&navigator, english());
    navigator.resize(420, 720);
    auto* home = new QWidget;
    home->setObjectName("home");
    navigator.push(home);
    navigator.show();
  }
  void TearDown() override {
    QrScanPlatform::restoreDefaults();
    AppLifecycle::resetForTests();
    AccountTestEnv::TearDown();
  }

  QrScanScreen* open() {
    scan.emplace(showQrScanner(navigator.currentRoute()->content()));
    screen = navigator.currentRoute()->content()->findChild<QrScanScreen*>();
    return screen;
  }
  bool cameraAsked() {
    const auto stored = storedPrefs();
    auto it = stored.find("qrCameraAsked");
    return it != stored.end() && it->second == platform::prefs::Value(true);
  }

  testing::TestNavigator nav;
  Navigator& navigator = nav.navigator;
  std::optional<QCoro::Task<std::optional<PairingCode>>> scan;
  QrScanScreen* screen = nullptr;
  int camerasMade = 0;
  int settingsOpened = 0;
  int clicks = 0;
};

TEST_F(QrScanScreenTest, AsksOnceThenReadsTheFirstPairingCode) {
  open();
  ASSERT_TRUE(runLoopUntil([&] { return screen->phase() != ScanPhase::checking; }));
  EXPECT_EQ(screen->phase(), ScanPhase::rationale);
  EXPECT_EQ(findByKey<QLabel>(screen, "qr-rationale-title")->accessibleName(), "Scan with the camera");
  findByKey<QPushButton>(screen, "qr-allow")->click();
  ASSERT_TRUE(runLoopUntil([&] { return screen->phase() == ScanPhase::scanning; }));
  EXPECT_TRUE(cameraAsked());

  const QString link = "https://ostrel.app/tv?n=abcdefghijklmnop";
  emit screen->cameraView()->detected({"hello", link, "ostrel://link?c=zzzzzzzzzzzzzzzzzz"});
  ASSERT_TRUE(scan->isReady());
  const auto code = awaitTask(std::move(*scan));
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, (PairingCode{PairingKind::tvApprove, "abcdefghijklmnop"}));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(nav.stack(), QStringList{"home"});
}

TEST_F(QrScanScreenTest, OtherTextsShowTheNoticeUntilThreeSecondsAfterTheLast) {
  awaitTask(PlatformQrCameraPermission::request());
  open();
  ASSERT_TRUE(runLoopUntil([&] { return screen->phase() == ScanPhase::scanning; }));
  emit screen->cameraView()->detected({"   "});
  EXPECT_FALSE(screen->noticeShown());
  emit screen->cameraView()->detected({"hello"});
  EXPECT_TRUE(screen->noticeShown());
  EXPECT_EQ(findByKey<QLabel>(screen, "qr-unknown")->text(), "This isn't a Ostrel code.");
  nav.time.advance(2s);
  emit screen->cameraView()->detected({"hello again"});
  nav.time.advance(2999ms);
  EXPECT_TRUE(screen->noticeShown());
  nav.time.advance(1ms);
  EXPECT_FALSE(screen->noticeShown());
  EXPECT_FALSE(scan->isReady());
}

TEST_F(QrScanScreenTest, CameraErrorsAndTheWayBack) {
  awaitTask(PlatformQrCameraPermission::request());
  open();
  ASSERT_TRUE(runLoopUntil([&] { return screen->phase() == ScanPhase::scanning; }));
  emit screen->cameraView()->failed(CameraErrorKind::other);
  EXPECT_EQ(screen->phase(), ScanPhase::unavailable);
  EXPECT_EQ(findByKey<QLabel>(screen, "qr-unavailable-title")->accessibleName(), "The camera isn't available right now.");
  findByKey<QPushButton>(screen, "qr-retry")->click();
  EXPECT_EQ(screen->phase(), ScanPhase::scanning);
  emit screen->cameraView()->failed(CameraErrorKind::permissionDenied);
  EXPECT_EQ(screen->phase(), ScanPhase::denied);
  EXPECT_EQ(findByKey<QLabel>(screen, "qr-denied-title")->accessibleName(), "Camera access is off");
  findByKey<QPushButton>(screen, "qr-open-settings")->click();
  EXPECT_EQ(settingsOpened, 1);

  // Back from the settings with the consent stored: scanning again.
  AppLifecycle::setForTests(Qt::ApplicationHidden);
  AppLifecycle::setForTests(Qt::ApplicationActive);
  ASSERT_TRUE(runLoopUntil([&] { return screen->phase() == ScanPhase::scanning; }));
}

TEST_F(QrScanScreenTest, AResumeWithoutConsentStaysDenied) {
  open();
  ASSERT_TRUE(runLoopUntil([&] { return screen->phase() == ScanPhase::rationale; }));
  findByKey<QPushButton>(screen, "qr-allow")->click();
  ASSERT_TRUE(runLoopUntil([&] { return screen->phase() == ScanPhase::scanning; }));
  emit screen->cameraView()->failed(CameraErrorKind::permissionDenied);
  // The consent is gone meanwhile.
  auto prefs = awaitTask(Preferences::instance());
  awaitTask(prefs->remove("qrCameraAsked"));
  AppLifecycle::setForTests(Qt::ApplicationHidden);
  AppLifecycle::setForTests(Qt::ApplicationActive);
  runLoopUntil([] { return false; }, 50ms);
  EXPECT_EQ(screen->phase(), ScanPhase::denied);
}

TEST_F(QrScanScreenTest, NoScannerInThisBuildAndLeavingAnswersNone) {
  EXPECT_FALSE(awaitTask(QrScanSupport::isAvailable()));
  QrScanSupport::availableForTests = true;
  EXPECT_TRUE(awaitTask(QrScanSupport::isAvailable()));
  QrScanSupport::availableForTests = false;

  open();
  navigator.maybePop();
  ASSERT_TRUE(scan->isReady());
  EXPECT_FALSE(awaitTask(std::move(*scan)));

  // This build's camera reports that it is unavailable.
  QrScanPlatform::restoreDefaults();
  awaitTask(PlatformQrCameraPermission::request());
  open();
  ASSERT_TRUE(runLoopUntil([&] { return screen->phase() == ScanPhase::unavailable; }));
}

}  // namespace
}  // namespace ostrel::ui
