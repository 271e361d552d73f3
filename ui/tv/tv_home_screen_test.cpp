/*
 * Tests the TV home screen by scripting a fake home controller and checking the words, button,
 * snack bars and routes the screen shows in answer. The fixture swaps in a controller factory
 * whose fake logs each call into `log`, a fake engine seam, a recording analytics sink and a named
 * onboarding page, and TearDown puts each back. Each test opens a fresh screen with open(),
 * changes the fake's fields and calls notify() through set(), then reads labels by key in the
 * fitted left column. The log shows which controller calls the screen made and in what order.
 */
#include "ui/tv/tv_home_screen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include "ui/account/account.h"
#include "ui/account/testing/sign_in_loopback_fixture.h"
#include "ui/engine/testing/fake_vpn_engine_seam.h"
#include "ui/foundation/app_lifecycle.h"
#include "ui/foundation/app_routing.h"
#include "ui/foundation/navigator.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/input.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/pet/testing/fake_home_controller.h"
#include "ui/settings/app_config.h"
#include "ui/telemetry/analytics.h"
#include "ui/telemetry/testing/recording_analytics_sink.h"
#include "ui/tv/tv_button.h"
#include "ui/tv/tv_devices_screen.h"
#include "ui/tv/tv_fit.h"
#include "ui/tv/tv_list_tile.h"
#include "ui/tv/tv_look.h"
#include "ui/tv/tv_snack.h"
#include "ui/tv/tv_theme.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;
using testing::findByKey;
using testing::runLoopUntil;

// The TV home in English at 1280 × 720, signed in, over a scripted controller,
// a recording engine and analytics, the onboarding route a named page.
class TvHomeScreenTest : public testing::SignInLoopbackTest {
 protected:
  // Signing in comes first, because the screen reads the account when it is built and sign-out
  // tests expect a logged-in account. The old factory is saved before it is replaced so TearDown
  // can restore it.
  void SetUp() override {
    SignInLoopbackTest::SetUp();
    signIn();
    VpnEngineSeam::install(engine);
    Analytics::attachTestSink(&sink);
    savedFactory = TvHomeScreen::makeController;
    // The factory keeps a raw pointer in `fake` while the screen takes ownership, so `fake` is
    // only usable while the screen that made it is alive.
    TvHomeScreen::makeController = [this] {
      auto c = std::make_unique<testing::FakeHomeController>(&log);
      fake = c.get();
      return c;
    };
    savedOnboarding = AppRouting::onboarding;
    // Replaces onboarding with a plain label named "tv-login", so stack() can tell when a sign-out
    // has landed on the sign-in page.
    AppRouting::onboarding = [](QWidget*) -> QWidget* {
      auto* page = new QLabel("sign-in");
      page->setObjectName("tv-login");
      return page;
    };
    Tv::applyTheme(&navigator);
    // English texts, because every expected string below is the English wording.
    new LocalizationScope(&navigator, lookupAppLocalizations(LocaleCode::fromName(u"en")));
    navigator.resize(1280, 720);
    navigator.show();
    navigator.activateWindow();
  }
  void TearDown() override {
    // Pops the routes and drains the event queue before lifecycle and routing are reset, so work
    // queued by the closing screen still runs against the test's doubles.
    navigator.popUntilFirst();
    QApplication::processEvents();
    AppLifecycle::resetForTests();
    AppRouting::onboarding = savedOnboarding;
    TvHomeScreen::makeController = savedFactory;
    Analytics::attachTestSink(nullptr);
    VpnEngineSeam::install(nullptr);
    SignInLoopbackTest::TearDown();
  }

  TvHomeScreen* open() {
    screen = new TvHomeScreen;
    // pushAndRemoveAll leaves the new home as the only route; processEvents lets its first layout
    // pass run before tests read it.
    navigator.pushAndRemoveAll(screen);
    QApplication::processEvents();
    return screen;
  }
  // The left column lives in its fit's scene, outside the screen's children.
  QWidget* main() { return screen->findChild<TvFit*>(QStringLiteral("tv-home-fit"))->child(); }
  QString text(const char* key) { return findByKey<QLabel>(main(), key)->text(); }
  // Changing phaseNow alone shows nothing; notify() makes the screen read the fake again.
  void set(VudEdePhase phase) {
    fake->phaseNow = phase;
    fake->notify();
  }
  // Object names of the routes' contents from bottom to top, e.g. {"tv-login"} once a sign-out has
  // finished.
  QStringList stack() {
    QStringList names;
    for (Route* route : navigator.routes()) names << route->content()->objectName();
    return names;
  }
  // An empty string when no snack is shown or the shown widget is not a label.
  QString snack() {
    auto* shown = qobject_cast<QLabel*>(tvSnackShown(screen));
    return shown ? shown->text() : QString();
  }

  // Before the navigator: the screen it holds logs into them as it goes.
  std::shared_ptr<testing::FakeVpnEngineSeam> engine = std::make_shared<testing::FakeVpnEngineSeam>();
  testing::RecordingSink sink;
  QStringList log;
  NavigatorKey key;
  Navigator navigator{&key, clock};
  // Set by the factory and replaced whenever a new screen makes its controller.
  testing::FakeHomeController* fake = nullptr;
  TvHomeScreen* screen = nullptr;
  decltype(TvHomeScreen::makeController) savedFactory;
  std::function<QWidget*(QWidget*)> savedOnboarding;
};

// One screen is driven through every row, so each row sets every scripted field before set(). A
// busy button has no action, retry shows only when braked and the statistics only when connected.
TEST_F(TvHomeScreenTest, EachPhaseHasItsWordsAndButton) {
  open();
  const GeoLocation berlin{"Berlin", "Germany", "DE", "192.0.2.7"};
  const GeoLocation amsterdam{"Amsterdam", "Netherlands", "NL", "198.51.100.1"};
  const struct {
    const char* name;
    VudEdePhase phase;
    std::optional<GeoLocation> detected, exit;
    bool braked, savedRoute;
    QString title, subtitle, button;
    TvButtonStyle style;
    bool busy;
    bool serviceGone = false;
  } cases[] = {
      {"own place known", VudEdePhase::disconnected, berlin, {}, false, false, "Not protected",
       "IP visible · 🇩🇪 Berlin, Germany", "Connect", TvButtonStyle::primary, false},
      {"nothing known", VudEdePhase::disconnected, {}, {}, false, false, "Not protected", "Tap to connect", "Connect",
       TvButtonStyle::primary, false},
      {"connecting", VudEdePhase::connecting, {}, {}, false, false, "Connecting…",
       "Moki is digging an encrypted tunnel", "Connect", TvButtonStyle::primary, true},
      {"exit known", VudEdePhase::connected, {}, amsterdam, false, false, "Protected",
       "Server: 🇳🇱 Amsterdam, Netherlands · picked automatically", "Disconnect", TvButtonStyle::secondary, false},
      {"exit unknown", VudEdePhase::connected, {}, {}, false, false, "Protected", "Detecting server location…",
       "Disconnect", TvButtonStyle::secondary, false},
      {"saved route", VudEdePhase::connected, {}, amsterdam, false, true, "Protected",
       "Using a saved route · updating quietly", "Disconnect", TvButtonStyle::secondary, false},
      {"braked", VudEdePhase::connected, {}, amsterdam, true, true, "Protected",
       "The connection to servers is unstable right now. We keep trying automatically", "Disconnect",
       TvButtonStyle::secondary, false},
      {"disconnecting", VudEdePhase::disconnecting, {}, {}, false, false, "Disconnecting…", "Moki is heading home",
       "Connect", TvButtonStyle::primary, true},
      {"blocked", VudEdePhase::blocked, {}, {}, false, false, "Internet blocked by kill switch",
       "VPN stopped. Disconnect to restore internet access.", "Connect", TvButtonStyle::primary, false},
      {"the service went away", VudEdePhase::disconnected, berlin, {}, false, false, "Not protected",
       "Ostrel service is not running. Reinstall Ostrel or restart your PC.", "Connect", TvButtonStyle::primary,
       false, true},
  };
  // Fetched once: the same button is updated in place across all phases.
  auto* connect = screen->connectButton();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every field is assigned per row so a row never inherits an earlier row's location, brake or
    // saved route.
    fake->detected = c.detected;
    fake->exit = c.exit;
    fake->braked = c.braked;
    fake->savedRoute = c.savedRoute;
    fake->serviceGone = c.serviceGone;
    set(c.phase);
    EXPECT_EQ(text("tv-home-status"), c.title);
    EXPECT_EQ(text("tv-home-subtitle"), c.subtitle);
    EXPECT_EQ(connect->label(), c.button);
    EXPECT_EQ(connect->style(), c.style);
    EXPECT_EQ(connect->busy(), c.busy);
    EXPECT_EQ(connect->hasAction(), !c.busy);
    EXPECT_EQ(findByKey<TvButton>(main(), "tv-home-retry-now")->isVisibleTo(main()), c.braked);
    EXPECT_EQ(findByKey<QLabel>(main(), "tv-home-stats")->isVisibleTo(main()), c.phase == VudEdePhase::connected);
  }
  // Two turns of the loop: the refit after the content change happens in a later pass than the
  // change itself.
  QApplication::processEvents();  // the column is fitted again after its content changed
  QApplication::processEvents();
  // The button's height includes the focus margin on both sides; without it the body is 80 pixels
  // tall.
  EXPECT_EQ(connect->height() - 2 * TvFocusable::kMargin, 80);
  // Selecting a busy button does nothing.
  set(VudEdePhase::connecting);
  // The log is cleared after the phase change so only calls caused by the key press would show up.
  log.clear();
  testing::pressKey(connect, Qt::Key_Return);
  EXPECT_TRUE(log.isEmpty());
}

TEST_F(TvHomeScreenTest, TheStatisticsLineTheClockAndTheVersion) {
  open();
  fake->sessionNow = 7min + 5s;
  // 1,250,000 bytes a second × 8 = 10,000,000 bits a second, shown as "10.0"; the upload rate is
  // left at zero and shows "0.0".
  fake->rate = 1250000;
  set(VudEdePhase::connected);
  EXPECT_EQ(text("tv-home-stats"), "Session 07:05   ·   ↓ 10.0  ↑ 0.0 Mbit/s");
  // The edges: 59:59 is the last value shown as minutes, 1h switches to hours unpadded, and zero
  // still shows "00:00".
  const std::pair<std::chrono::milliseconds, const char*> clocks[] = {
      {59min + 59s, "59:59"}, {1h, "1:00:00"}, {1h + 2min + 3s, "1:02:03"}, {0s, "00:00"}};
  for (const auto& [session, clock] : clocks) EXPECT_EQ(tvSessionClock(session), clock);
  EXPECT_EQ(tvRateMbps(0), "0.0");
  // Looked up in the whole screen, not main(), since the version sits in the right column.
  EXPECT_EQ(findByKey<QLabel>(screen, "tv-home-version")->text(), "Version " + AppConfig::versionLabel());
  // The title turns the light accent when protected.
  EXPECT_TRUE(findByKey<QLabel>(main(), "tv-home-status")->styleSheet().contains(
      QColor::fromRgba(tvColors::lightAccent).name()));
}

// The address is trimmed and shown as plain text, so markup in it appears literally.
TEST_F(TvHomeScreenTest, TheAccountCardShowsTheAddressOnlyWhenThereIsOne) {
  open();
  EXPECT_FALSE(testing::hasKey(screen, "tv-home-email"));
  EXPECT_TRUE(testing::hasKey(screen, "tv-home-account-icon"));
  // The screen is closed and reopened after the address changes, so the new screen is built with
  // the address present.
  navigator.popUntilFirst();
  awaitTask(Account::setEmail(" <b>me</b>@example.com "));
  open();
  EXPECT_EQ(findByKey<QLabel>(screen, "tv-home-email")->text(), "<b>me</b>@example.com");
  EXPECT_EQ(findByKey<QLabel>(screen, "tv-home-email")->textFormat(), Qt::PlainText);
}

TEST_F(TvHomeScreenTest, StartLifecycleAndClose) {
  open();
  // Start comes after the first frame, so the loop runs until the log shows it.
  ASSERT_TRUE(runLoopUntil([&] { return log.contains("start"); })) << "started after the first frame";
  log.clear();
  // Hidden then active gives foreground false, then true, then a refresh, in that order.
  AppLifecycle::setForTests(Qt::ApplicationHidden);
  AppLifecycle::setForTests(Qt::ApplicationActive);
  EXPECT_EQ(log, (QStringList{"setAppForeground(false)", "setAppForeground(true)", "refreshOnResume"}));

  // Closed: the controller is disposed with the screen.
  auto* other = new QWidget;
  other->setObjectName("other");
  log.clear();
  // Replacing the whole stack closes the home, which disposes the controller.
  navigator.pushAndRemoveAll(other);
  ASSERT_TRUE(runLoopUntil([&] { return !log.isEmpty(); }));
  EXPECT_EQ(log, QStringList{"dispose"});
}

TEST_F(TvHomeScreenTest, TheConnectButtonConnectsOrOpensTheBlockedDevices) {
  open();
  testing::pressKey(screen->connectButton(), Qt::Key_Return);
  EXPECT_TRUE(log.contains("toggle"));

  // A blocked device: not connected opens the devices in the blocked form.
  awaitTask(Account::login("acc-1", "A", true, 3, "pro", "email", "tok"));
  // In both phases the press opens the devices screen in its blocked form instead of toggling;
  // popping returns to the home for the next phase.
  for (VudEdePhase phase : {VudEdePhase::disconnected, VudEdePhase::blocked}) {
    log.clear();
    set(phase);
    testing::pressKey(screen->connectButton(), Qt::Key_Return);
    EXPECT_FALSE(log.contains("toggle"));
    auto* devices = qobject_cast<TvDevicesScreen*>(navigator.currentRoute()->content());
    ASSERT_NE(devices, nullptr);
    EXPECT_TRUE(devices->blockedForm());
    navigator.pop();
  }
  // Connected, it disconnects.
  log.clear();
  set(VudEdePhase::connected);
  testing::pressKey(screen->connectButton(), Qt::Key_Return);
  EXPECT_EQ(log, QStringList{"toggle"});
}

TEST_F(TvHomeScreenTest, EventsSnackOrOpenTheDevices) {
  open();
  const struct {
    std::shared_ptr<VudEdeEvent> event;
    QString snack;
  } cases[] = {
      {std::make_shared<ConnectErrorEvent>(true, QString("boom")), "Error: boom"},
      {std::make_shared<ConnectErrorEvent>(true), "No internet connection. Check your network and try again."},
      {std::make_shared<ConnectErrorEvent>(false), "Couldn't connect — check the config / network"},
      {std::make_shared<VpnPermissionDeniedEvent>(), "VPN permission is required"},
  };
  // Each event is handled as it is added, so the snack can be read at once.
  for (const auto& c : cases) {
    fake->stream.add(*c.event);
    EXPECT_EQ(snack(), c.snack);
  }

  // The devices open even while a dialog shows.
  fake->stream.add(VpnConsentUnavailableEvent());
  ASSERT_TRUE(screen->dialogOpen());
  fake->stream.add(DeviceLimitEvent(3));
  auto* devices = qobject_cast<TvDevicesScreen*>(navigator.currentRoute()->content());
  ASSERT_NE(devices, nullptr);
  EXPECT_TRUE(devices->blockedForm());
}

TEST_F(TvHomeScreenTest, ASessionExpiryWithADialogOpenEndsTheSessionAtOnce) {
  open();
  (void)screen->_signOut();
  ASSERT_TRUE(screen->dialogOpen());
  fake->stream.add(SessionExpiredEvent());
  ASSERT_TRUE(runLoopUntil([&] { return stack() == QStringList{"tv-login"}; }));
  EXPECT_FALSE(Account::loggedIn());
  // The engine's first call is the brake reset, not a stop, since the sign-out question was never
  // answered.
  EXPECT_EQ(engine->calls.value(0), "resetRetryBrake") << "no stop first: the sign-out question was never answered";
}

TEST_F(TvHomeScreenTest, SigningOutAsksThenStopsEndsAndLeavesTheSignInAlone) {
  // Runs once with a working stop and once with a failing one; the second pass signs in again
  // because the first one signed out.
  for (const bool failStop : {false, true}) {
    SCOPED_TRACE(failStop ? "stop fails" : "stop works");
    if (!Account::loggedIn()) signIn();
    engine->calls.clear();
    engine->failStop = failStop;
    open();
    auto* signOut = findByKey<TvListTile>(screen, "tv-home-signout");
    testing::pressKey(signOut, Qt::Key_Return);
    ASSERT_TRUE(runLoopUntil([&] { return navigator.findChild<QWidget*>("tv-dialog-cancel") != nullptr; }));
    auto* cancel = navigator.findChild<QWidget*>("tv-dialog-cancel");
    ASSERT_TRUE(runLoopUntil([&] { return cancel->hasFocus(); })) << "a dangerous question starts on Cancel";
    testing::pressKey(navigator.findChild<QWidget*>("tv-dialog-confirm"), Qt::Key_Return);
    ASSERT_TRUE(runLoopUntil([&] { return stack() == QStringList{"tv-login"}; }));
    // Stop comes before the brake reset even when stop fails, and the sign-out still finishes on
    // the sign-in page.
    EXPECT_EQ(engine->calls.mid(0, 2), (QStringList{"stop", "resetRetryBrake"}));
    EXPECT_FALSE(Account::loggedIn());
  }
}

}  // namespace
}  // namespace ostrel::ui
