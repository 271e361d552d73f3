/*
 * Tests the QR scanner screen with a test-driven FakeCamera installed through the QrScanPlatform
 * hooks. The hooks also count cameras made, settings opened and selection clicks. Each test opens
 * the scanner over a "home" route through `showQrScanner` or the signed-in scan, then drives the
 * camera's `detected` and `failed` signals, the app lifecycle and the navigator's fake time.
 * TearDown restores the static hooks and the lifecycle, so no fake outlives its test.
 */
#include "ui/signin/qr_scan_screen.h"

#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "ui/account/testing/account_test_env.h"
#include "ui/foundation/app_lifecycle.h"
#include "ui/foundation/preferences.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/signin/link_claim_screen.h"
#include "ui/signin/tv_approve_screen.h"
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
    // Each camera made is counted, and the screen's `cameraView()` answers it so the test can emit
    // its signals.
    QrScanPlatform::makeCameraView = [this](QWidget* parent) {
      ++camerasMade;
      return static_cast<CameraScannerView*>(new FakeCamera(parent));
    };
    QrScanPlatform::openAppSettings = [this] { ++settingsOpened; };
    QrScanPlatform::selectionClick = [this] { ++clicks; };
    applyPetTheme(&navigator);
    // Parented to the navigator, so screens under it find the English texts the expectations
    // compare against.
    new LocalizationScope(&navigator, english());
    navigator.resize(420, 720);
    auto* home = new QWidget;
    home->setObjectName("home");
    // The home route gives `nav.stack()` a base to check that the scanner closed back to.
    navigator.push(home);
    navigator.show();
  }
  void TearDown() override {
    QrScanPlatform::restoreDefaults();
    AppLifecycle::resetForTests();
    AccountTestEnv::TearDown();
  }

  QrScanScreen* open() {
    // Keeps the task so its result can be checked later. The scanner is pushed wrapped, so the
    // screen is looked up inside the route's content.
    scan.emplace(showQrScanner(navigator.currentRoute()->content()));
    screen = navigator.currentRoute()->content()->findChild<QrScanScreen*>();
    return screen;
  }
  // True only when the key is stored and holds true.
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
  // No consent is stored yet, so checking ends in the rationale.
  ASSERT_TRUE(runLoopUntil([&] { return screen->phase() != ScanPhase::checking; }));
  EXPECT_EQ(screen->phase(), ScanPhase::rationale);
  EXPECT_EQ(findByKey<QLabel>(screen, "qr-rationale-title")->accessibleName(), "Scan with the camera");
  findByKey<QPushButton>(screen, "qr-allow")->click();
  ASSERT_TRUE(runLoopUntil([&] { return screen->phase() == ScanPhase::scanning; }));
  EXPECT_TRUE(cameraAsked());

  const QString link = "https://ostrel.app/tv?n=abcdefghijklmnop";
  // "hello" starts the notice, the TV link is taken as the code, and the device link after it is
  // ignored. One click follows and the route closes back to home.
  emit screen->cameraView()->detected({"hello", link, "ostrel://link?c=zzzzzzzzzzzzzzzzzz"});
  ASSERT_TRUE(scan->isReady());
  const auto code = awaitTask(std::move(*scan));
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, (PairingCode{PairingKind::tvApprove, "abcdefghijklmnop"}));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(nav.stack(), QStringList{"home"});
}

TEST_F(QrScanScreenTest, OtherTextsShowTheNoticeUntilThreeSecondsAfterTheLast) {
  // Storing the consent first makes the screen go straight from checking to scanning.
  awaitTask(PlatformQrCameraPermission::request());
  open();
  ASSERT_TRUE(runLoopUntil([&] { return screen->phase() == ScanPhase::scanning; }));
  // Whitespace alone shows no notice.
  emit screen->cameraView()->detected({"   "});
  EXPECT_FALSE(screen->noticeShown());
  emit screen->cameraView()->detected({"hello"});
  EXPECT_TRUE(screen->noticeShown());
  EXPECT_EQ(findByKey<QLabel>(screen, "qr-unknown")->text(), "This isn't a Ostrel code.");
  nav.time.advance(2s);
  emit screen->cameraView()->detected({"hello again"});
  // The second text, at 2 s, restarts the 3000 ms time. The notice is still shown 2999 ms later
  // and hides 1 ms after that, at 5 s in all.
  nav.time.advance(2999ms);
  EXPECT_TRUE(screen->noticeShown());
  nav.time.advance(1ms);
  EXPECT_FALSE(screen->noticeShown());
  // Unknown texts never end the scan.
  EXPECT_FALSE(scan->isReady());
}

TEST_F(QrScanScreenTest, TheNoticeFadesInAndOutOverItsTime) {
  awaitTask(PlatformQrCameraPermission::request());
  open();
  ASSERT_TRUE(runLoopUntil([&] { return screen->phase() == ScanPhase::scanning; }));
  auto* notice = findByKey<QLabel>(screen, "qr-unknown");
  auto opacity = [&]() -> double {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(notice->graphicsEffect());
    return effect != nullptr ? effect->opacity() : (notice->isVisibleTo(screen) ? 1.0 : 0.0);
  };
  // Before any detection the notice is hidden with no effect, which reads as 0.
  EXPECT_EQ(opacity(), 0.0);
  emit screen->cameraView()->detected({"hello"});
  EXPECT_TRUE(notice->isVisibleTo(screen));
  // Half of the 180 ms fade gives about 0.5.
  nav.time.advance(90ms);
  EXPECT_NEAR(opacity(), 0.5, 0.1);
  nav.time.advance(90ms);
  EXPECT_EQ(opacity(), 1.0);
  EXPECT_EQ(notice->graphicsEffect(), nullptr);  // drawn plainly once in

  // 180 ms have already passed, so the 3000 ms timer fires at this point and the fade-out starts.
  nav.time.advance(3000ms - 180ms);  // the notice's time is over: it fades out
  EXPECT_FALSE(screen->noticeShown());
  nav.time.advance(90ms);
  EXPECT_NEAR(opacity(), 0.5, 0.1);
  // A new detection halfway takes the fade back in from where it is.
  emit screen->cameraView()->detected({"hello"});
  // Taken just after the reversal: the fade-in starts from the fade-out's current opacity.
  const double halfway = opacity();
  nav.time.advance(16ms);
  EXPECT_GT(opacity(), halfway);
  nav.time.advance(3000ms);
  // The restarted time runs out, then the 180 ms fade-out ends with the label hidden.
  nav.time.advance(180ms);
  EXPECT_FALSE(notice->isVisibleTo(screen));
  EXPECT_GT(notice->height(), 0);  // its place is kept: the hint does not move
}

// A signed-in device scans: a device-link code only gets its notice; a TV
// code opens its approval, and the scan ends when that closes.
TEST_F(QrScanScreenTest, ScanningSignedInAPairingCode) {
  awaitTask(PlatformQrCameraPermission::request());
  QWidget* home = navigator.currentRoute()->content();
  auto scanned = [&](const QString& text) {
    auto scan = scanPairingCodeSignedIn(home);
    screen = navigator.currentRoute()->content()->findChild<QrScanScreen*>();
    EXPECT_NE(screen, nullptr);
    EXPECT_TRUE(runLoopUntil([&] { return screen->phase() == ScanPhase::scanning; }));
    emit screen->cameraView()->detected({text});
    return scan;
  };

  auto link = scanned("ostrel://link?c=zzzzzzzzzzzzzzzzzz");
  // A device-link code ends the scan with only a snack, leaving the stack at home.
  ASSERT_TRUE(runLoopUntil([&] { return link.isReady(); }));
  EXPECT_EQ(navigator.snackHost()->text(), "This code signs in a new device. Scan it from the device you want to add.");
  EXPECT_EQ(nav.stack(), QStringList{"home"});

  navigator.snackHost()->hideSnack();
  auto tv = scanned("https://ostrel.app/tv?n=abcdefghijklmnop");
  // A TV code opens its approval route over home once the scanner has closed.
  ASSERT_TRUE(runLoopUntil([&] { return nav.stack() == QStringList{"home", "tvApproveThemed"}; }));
  auto* approval = navigator.currentRoute()->content()->findChild<TvApproveScreen*>();
  ASSERT_NE(approval, nullptr);
  EXPECT_EQ(approval->nonce(), "abcdefghijklmnop");
  // A short wait shows the scan does not end while the approval is still open.
  QTest::qWait(10);
  EXPECT_FALSE(tv.isReady());  // waits for the approval to close
  navigator.maybePop();
  ASSERT_TRUE(runLoopUntil([&] { return tv.isReady(); }));
  EXPECT_FALSE(navigator.snackHost()->isShowing());
}

TEST_F(QrScanScreenTest, CameraErrorsAndTheWayBack) {
  awaitTask(PlatformQrCameraPermission::request());
  open();
  ASSERT_TRUE(runLoopUntil([&] { return screen->phase() == ScanPhase::scanning; }));
  emit screen->cameraView()->failed(CameraErrorKind::other);
  // "other" leads to unavailable; the retry below goes back to scanning with a new camera.
  EXPECT_EQ(screen->phase(), ScanPhase::unavailable);
  EXPECT_EQ(findByKey<QLabel>(screen, "qr-unavailable-title")->accessibleName(), "The camera isn't available right now.");
  findByKey<QPushButton>(screen, "qr-retry")->click();
  EXPECT_EQ(screen->phase(), ScanPhase::scanning);
  emit screen->cameraView()->failed(CameraErrorKind::permissionDenied);
  // `permissionDenied` leads to denied, whose settings button calls the hook once.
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
  // Removing the key makes the consent read false, so the recheck on resume leaves the phase at
  // denied.
  awaitTask(prefs->remove("qrCameraAsked"));
  AppLifecycle::setForTests(Qt::ApplicationHidden);
  AppLifecycle::setForTests(Qt::ApplicationActive);
  // The predicate is never true, so this only runs the loop for 50 ms, giving the recheck time to
  // finish.
  runLoopUntil([] { return false; }, 50ms);
  EXPECT_EQ(screen->phase(), ScanPhase::denied);
}

TEST_F(QrScanScreenTest, NoScannerInThisBuildAndLeavingAnswersNone) {
  // The answer follows only the test flag, which is reset so it does not leak into other tests.
  EXPECT_FALSE(awaitTask(QrScanSupport::isAvailable()));
  QrScanSupport::availableForTests = true;
  EXPECT_TRUE(awaitTask(QrScanSupport::isAvailable()));
  QrScanSupport::availableForTests = false;

  open();
  navigator.maybePop();
  // Going back without a code completes the scan at once with none.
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
