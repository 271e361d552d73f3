// Screenshots of the pairing screens (the link claim, the QR scanner and the
// sign-in approval), one per state, for review.
#include <gtest/gtest.h>

#include <QPainter>
#include <QPushButton>

#include "ui/account/testing/sign_in_loopback_fixture.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/reply_gate.h"
#include "ui/foundation/testing/screenshot.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/signin/link_claim_screen.h"
#include "ui/signin/qr_scan_screen.h"
#include "ui/signin/tv_approve_screen.h"
#include "ui/theme/pet_theme.h"
#include "ui/settings/testing/scoped_app_language.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;
using testing::LoopbackReply;
using testing::runLoopUntil;

// The fixed English texts, used where a screen is not given the switchable *texts.
const AppLocalizations& english() { return lookupAppLocalizations(LocaleCode::fromName(u"en")); }

// Paints only a flat dark grey fill, so scanner shots show the same frame on every machine.
class FakeCamera final : public CameraScannerView {
 public:
  using CameraScannerView::CameraScannerView;

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0x30, 0x38, 0x40)); }
};

class PairingScreenshotTest : public testing::SignInLoopbackTest {
 protected:
  // Signs in through the loopback fixture, then applies the pet theme and an English scoped
  // language. A "home" page is pushed so each screen is shot over the same base route, and
  // scanners have a route content to open on.
  void SetUp() override {
    SignInLoopbackTest::SetUp();
    testing::useBuildAssetFolder();
    signIn();
    applyPetTheme(&navigator);
    language.emplace(&navigator, LocaleCode{"en", {}, {}});
    auto* home = new QWidget;
    home->setObjectName("home");
    navigator.push(home);
  }
  // The scanner flag and the camera factory are static, so they are reset for later tests.
  void TearDown() override {
    QrScanSupport::availableForTests = false;
    QrScanPlatform::restoreDefaults();
    SignInLoopbackTest::TearDown();
  }
  // EXPECT rather than ASSERT: a failed shot marks the test failed, but the remaining shots are
  // still taken.
  void shoot(const QString& name) { EXPECT_TRUE(testing::takeScreenshot(navigator, name)); }

  // Pushes the wrapped claim screen for a fixed code. The claim waits on claimGate and then
  // returns the given status, each poll returns the given poll status, and completion always
  // succeeds. Texts come from *texts, so a screen built after inArabic() is in Arabic.
  void claimScreen(bool askFirst, LinkClaimStatus claim, LinkPollStatus poll) {
    LinkClaimScreenOptions options;
    options.askFirst = askFirst;
    options.time = &nav.time;
    options.claim = [this, claim](QString) -> QCoro::Task<LinkClaimStatus> {
      auto wait = claimGate.pass();
      co_await wait;
      co_return claim;
    };
    options.poll = [poll](QString) -> QCoro::Task<LinkPoll> { co_return LinkPoll{poll}; };
    navigator.push(LinkClaimScreen::wrapped(
        *texts, "abcdefghijklmnop", [](QString, std::optional<Json>) -> QCoro::Task<bool> { co_return true; },
        options));
  }

  // Switches the scoped language to Arabic and points texts at its localisation. Only screens
  // built after this call use it.
  void inArabic() {
    language->set({"ar", {}, {}});
    texts = &language->texts();
  }

  testing::TestNavigator nav;
  Navigator& navigator = nav.navigator;
  // Held in an optional so it can be built in SetUp once the navigator exists.
  std::optional<testing::ScopedAppLanguage> language;  // ends before its window
  const AppLocalizations* texts = &english();
  testing::ReplyGate claimGate;
};

// The confirm page first, then the claiming and waiting states of one screen, then one shot per
// failure state from the table.
TEST_F(PairingScreenshotTest, LinkClaimScreenInEachState) {
  claimScreen(true, LinkClaimStatus::claimed, LinkPollStatus::pending);
  shoot("link_claim_confirm");
  navigator.removeRoute(navigator.currentRoute());
  // The gate is closed before pushing, so the claim stays pending for the "claiming" shot. Opening
  // it lets the claim answer "claimed", which gives the waiting shot of the same screen.
  claimGate.close();
  claimScreen(false, LinkClaimStatus::claimed, LinkPollStatus::pending);
  shoot("link_claim_claiming");
  claimGate.open();
  shoot("link_claim_waiting");
  navigator.removeRoute(navigator.currentRoute());
  const struct {
    const char* name;
    LinkClaimStatus claim;
    LinkPollStatus poll;
    bool scanner;
  } states[] = {
      {"link_claim_denied_scanner", LinkClaimStatus::claimed, LinkPollStatus::denied, true},
      {"link_claim_taken", LinkClaimStatus::takenByOther, LinkPollStatus::pending, false},
      {"link_claim_same_device", LinkClaimStatus::sameDevice, LinkPollStatus::pending, false},
      {"link_claim_network", LinkClaimStatus::unavailable, LinkPollStatus::pending, false},
      {"link_claim_rate_limited", LinkClaimStatus::rateLimited, LinkPollStatus::pending, false},
  };
  for (const auto& s : states) {
    // The "denied" state is shot with a scanner so its scan-again choice is shown.
    QrScanSupport::availableForTests = s.scanner;
    claimScreen(false, s.claim, s.poll);
    // Two seconds of virtual time let the claim answer and, for the denied case, a poll return its
    // status before the shot.
    nav.time.advance(2s);
    shoot(s.name);
    navigator.removeRoute(navigator.currentRoute());
  }
}

TEST_F(PairingScreenshotTest, ScannerInEachPhase) {
  // The factory is set before the scanner opens, so the scanner builds FakeCamera instead of a
  // platform camera.
  QrScanPlatform::makeCameraView = [](QWidget* parent) { return static_cast<CameraScannerView*>(new FakeCamera(parent)); };
  auto scan = showQrScanner(navigator.currentRoute()->content());
  auto* screen = navigator.currentRoute()->content()->findChild<QrScanScreen*>();
  ASSERT_NE(screen, nullptr);
  // Taken at once, while the scanner is still in its first phase, before it reaches the rationale.
  shoot("qr_checking");
  ASSERT_TRUE(runLoopUntil([&] { return screen->phase() == ScanPhase::rationale; }));
  shoot("qr_rationale");
  screen->findChild<QPushButton*>("qr-allow")->click();
  ASSERT_TRUE(runLoopUntil([&] { return screen->phase() == ScanPhase::scanning; }));
  // A detection of the text "hello" brings up the notice; the clock is then advanced by the
  // notice's fade time before the shot.
  emit screen->cameraView()->detected({"hello"});
  nav.time.advance(std::chrono::milliseconds(QrScanScreen::kNoticeFadeMs));  // faded in
  shoot("qr_scanning_notice");
  // A permission-denied camera failure moves the scanner to the state shot as "qr_denied".
  emit screen->cameraView()->failed(CameraErrorKind::permissionDenied);
  shoot("qr_denied");
  // Closes the scanner route.
  navigator.maybePop();
}

TEST_F(PairingScreenshotTest, ScannerUnavailable) {
  // The camera permission request is awaited before the scanner opens. Scanner availability is
  // left false, and the scanner is expected to settle in its unavailable phase.
  awaitTask(PlatformQrCameraPermission::request());
  auto scan = showQrScanner(navigator.currentRoute()->content());
  auto* screen = navigator.currentRoute()->content()->findChild<QrScanScreen*>();
  ASSERT_TRUE(runLoopUntil([&] { return screen->phase() == ScanPhase::unavailable; }));
  shoot("qr_unavailable");
}

TEST_F(PairingScreenshotTest, ApprovalInEachState) {
  // The info reply is held behind a gate, so the screen stays in its loading state for the first
  // shot. Opening the gate lets that request finish before the route is removed.
  auto gate = std::make_shared<testing::LoopbackGate>();
  LoopbackReply held = LoopbackReply::json(200, "{}");
  held.headGate = gate;
  primary.on("GET", "/api/auth/tv/info", held);
  navigator.push(TvApproveScreen::wrapped(english(), "abcdefghijklmnop"));
  shoot("tv_approve_loading");
  gate->open();
  navigator.removeRoute(navigator.currentRoute());

  const struct {
    const char* name;
    int status;
    QByteArray info;
    bool approve;
    int approveStatus;
    QByteArray approveBody;
  } states[] = {
      {"tv_approve_pending_computer", 200, R"({"form_factor":"desktop"})", false, 0, ""},
      {"tv_approve_pending_tv", 200, R"({"device_name":"Living room TV"})", false, 0, ""},
      {"tv_approve_approved", 200, R"({"device_name":"Living room TV"})", true, 200, R"({"status":"ok"})"},
      {"tv_approve_used", 200, R"({})", true, 409, R"({"error":"used"})"},
      {"tv_approve_unknown", 404, R"({"status":"unknown"})", false, 0, ""},
      {"tv_approve_rate_limited", 429, R"({})", false, 0, ""},
      {"tv_approve_unavailable", 503, R"({})", false, 0, ""},
  };
  for (const auto& s : states) {
    // The same reply is registered on the primary and fallback hosts, so whichever one the screen
    // asks gives this state.
    primary.on("GET", "/api/auth/tv/info", LoopbackReply::json(s.status, s.info));
    fallback.on("GET", "/api/auth/tv/info", LoopbackReply::json(s.status, s.info));
    navigator.push(TvApproveScreen::wrapped(english(), "abcdefghijklmnop"));
    auto* screen = navigator.currentRoute()->content()->findChild<TvApproveScreen*>();
    // Waits until the screen has a result and is no longer busy, so the shot is not taken
    // mid-request.
    ASSERT_TRUE(runLoopUntil([&] { return screen->lastResult() && !screen->busy(); }));
    // For approve states, the POST reply is set and the confirm button clicked. The shot then
    // shows the approval outcome, for example 409 "used".
    if (s.approve) {
      primary.on("POST", "/api/auth/tv/approve", LoopbackReply::json(s.approveStatus, s.approveBody));
      screen->findChild<QPushButton*>("tv-approve-confirm")->click();
      ASSERT_TRUE(runLoopUntil([&] { return !screen->busy(); }));
    }
    shoot(s.name);
    navigator.removeRoute(navigator.currentRoute());
  }
  // An empty code still leads to a result, shot as the bad-nonce state.
  navigator.push(TvApproveScreen::wrapped(english(), ""));
  auto* invalid = navigator.currentRoute()->content()->findChild<TvApproveScreen*>();
  ASSERT_TRUE(runLoopUntil([&] { return invalid->lastResult().has_value(); }));
  shoot("tv_approve_bad_nonce");
}

TEST_F(PairingScreenshotTest, LinkClaimScannerAndApprovalInArabic) {
  // Switches to Arabic before any screen here is built.
  inArabic();
  claimScreen(true, LinkClaimStatus::claimed, LinkPollStatus::pending);
  shoot("link_claim_confirm-ar");
  navigator.removeRoute(navigator.currentRoute());
  claimScreen(false, LinkClaimStatus::claimed, LinkPollStatus::pending);
  shoot("link_claim_waiting-ar");
  navigator.removeRoute(navigator.currentRoute());

  // Each scanner route is closed by maybePop before the approval screen is pushed over "home".
  QrScanPlatform::makeCameraView = [](QWidget* parent) { return static_cast<CameraScannerView*>(new FakeCamera(parent)); };
  auto scan = showQrScanner(navigator.currentRoute()->content());
  auto* scanner = navigator.currentRoute()->content()->findChild<QrScanScreen*>();
  ASSERT_NE(scanner, nullptr);
  ASSERT_TRUE(runLoopUntil([&] { return scanner->phase() == ScanPhase::rationale; }));
  shoot("qr_rationale-ar");
  scanner->findChild<QPushButton*>("qr-allow")->click();
  ASSERT_TRUE(runLoopUntil([&] { return scanner->phase() == ScanPhase::scanning; }));
  emit scanner->cameraView()->detected({"hello"});
  nav.time.advance(std::chrono::milliseconds(QrScanScreen::kNoticeFadeMs));
  shoot("qr_scanning_notice-ar");
  navigator.maybePop();

  primary.on("GET", "/api/auth/tv/info", LoopbackReply::json(200, R"({"device_name":"Living room TV"})"));
  fallback.on("GET", "/api/auth/tv/info", LoopbackReply::json(200, R"({"device_name":"Living room TV"})"));
  navigator.push(TvApproveScreen::wrapped(*texts, "abcdefghijklmnop"));
  auto* approval = navigator.currentRoute()->content()->findChild<TvApproveScreen*>();
  ASSERT_TRUE(runLoopUntil([&] { return approval->lastResult() && !approval->busy(); }));
  shoot("tv_approve_pending_tv-ar");
}

}  // namespace
}  // namespace ostrel::ui
