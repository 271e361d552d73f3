/*
 * Tests the TV sign-in screen against a loopback backend with scripted start and poll replies. The
 * navigator and controller run on virtual time that the tests advance by hand. The fixture
 * replaces the TV home with a named label, so reaching home can be read from the route stack, and
 * it restores the hook and the lifecycle state afterwards. The three scenarios are: the status and
 * QR dimming across phases, with a final approval that clears the stack; the e-mail screen holding
 * back polling and recovery until it closes; and a stored provisioning capability being finished
 * at start with its method.
 */
#include "ui/tv/tv_login_screen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>

#include "ui/account/account.h"
#include "ui/account/testing/sign_in_loopback_fixture.h"
#include "ui/api/provisioning_capability.h"
#include "ui/foundation/app_lifecycle.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/records/deployment_settings.h"
#include "ui/tv/tv_button.h"
#include "ui/tv/tv_email_screen.h"
#include "ui/tv/tv_fit.h"
#include "ui/tv/tv_startup_gate.h"
#include "ui/tv/tv_theme.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;
using testing::findByKey;
using testing::LoopbackReply;
using testing::runLoopUntil;

constexpr char kStartPath[] = "/api/auth/start";
constexpr char kPollPath[] = "/api/auth/poll";
constexpr char kProvisionPollPath[] = "/api/auth/provision/poll";
// The signed-in reply that the poll and provision-poll endpoints serve once a sign-in should
// complete.
const QByteArray kSignedIn = R"({"status":"ok","token":"tok","config":"vless://a@192.0.2.1:443","account_id":"acc-9"})";

// The TV sign-in in English at 1280 × 720 on the loopback backend, its
// navigator on the client's virtual time, the TV home a named page.
class TvLoginScreenTest : public testing::SignInLoopbackTest {
 protected:
  void SetUp() override {
    SignInLoopbackTest::SetUp();
    savedHome = TvStartupGateHooks::home;
    // Home becomes a plain label named tv-home, which stack() can recognise.
    TvStartupGateHooks::home = [] {
      auto* home = new QLabel("home");
      home->setObjectName("tv-home");
      return home;
    };
    Tv::applyTheme(&navigator);
    // The English catalogue sits above the screen, so the status strings can be compared as
    // written.
    new LocalizationScope(&navigator, lookupAppLocalizations(LocaleCode::fromName(u"en")));
    navigator.resize(1280, 720);
    navigator.show();
    // Every start returns the same nonce, and every poll stays pending until a test overrides it.
    primary.always("POST", kStartPath, LoopbackReply::json(200, R"({"nonce":"abcdefghijklmnop"})"));
    primary.always("GET", kPollPath, LoopbackReply::json(200, R"({"status":"pending"})"));
  }
  void TearDown() override {
    // Clears the lifecycle state set by setForTests so the next test starts from the default.
    AppLifecycle::resetForTests();
    TvStartupGateHooks::home = savedHome;
    SignInLoopbackTest::TearDown();
  }

  // Opens the screen as the only route; its code comes after the first frame.
  TvLoginScreen* open() {
    screen = new TvLoginScreen;
    // The screen becomes the only route, as it is at startup.
    navigator.pushAndRemoveAll(screen);
    return screen;
  }
  bool waiting() { return screen->controller().phase() == TvLoginPhase::waiting; }
  QString status() { return findByKey<QLabel>(screen, "tv-login-status")->text(); }
  // The right column lives in its fit's scene, outside the screen's children.
  TvButton* wayButton(const char* key) { return findByKey<TvButton>(screen->findChild<TvFit*>()->child(), key); }
  QStringList stack() {
    QStringList names;
    // Names each route by its content's object name.
    for (Route* route : navigator.routes()) names << route->content()->objectName();
    return names;
  }
  // Steps the controller's 2 s polls until `count` polls were sent.
  bool untilPolls(int count) {
    return runLoopUntil([&] {
      if (primary.hits("GET", kPollPath) >= count) return true;
      // Half-second steps reach each 2 s poll without overshooting it by more than one step.
      time.advance(500ms);
      return false;
    });
  }

  NavigatorKey key;
  Navigator navigator{&key, clock};
  std::function<QWidget*()> savedHome;
  TvLoginScreen* screen = nullptr;
};

TEST_F(TvLoginScreenTest, TheStatusFollowsThePhaseAndAnApprovalGoesHomeForGood) {
  open();
  EXPECT_EQ(status(), "Getting a code…");
  EXPECT_TRUE(screen->findChild<QWidget*>("tv-login-code-spinner")->isVisibleTo(screen));
  ASSERT_TRUE(runLoopUntil([&] { return waiting(); }));
  // The first request is the start call, and its body must mark the client as "tv".
  EXPECT_EQ(Json::parse(primary.requests().first().body.toStdString())["client"], "tv");
  EXPECT_EQ(status(), "Waiting for your phone…");
  EXPECT_FALSE(screen->findChild<QWidget*>("tv-login-status-spinner")->isVisibleTo(screen));
  // The QR URL combines the deployment's web host with the nonce from the start reply, and the QR
  // widget is keyed by that URL.
  const QString url = "https://" + DeploymentSettings::current().webHost + "/tv?n=abcdefghijklmnop";
  auto* code = findByKey<QWidget>(screen, "tv-qr:" + url);
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->accessibleName(), url);
  // The opacity effect sits on the TvQr widget, two levels above the keyed widget.
  auto* card = code->parentWidget()->parentWidget();
  auto opacity = [&] { return static_cast<QGraphicsOpacityEffect*>(card->graphicsEffect())->opacity(); };
  EXPECT_EQ(opacity(), 1.0);

  // A failed poll: the code dims while the controller retries.
  primary.always("GET", kPollPath, LoopbackReply::closing());
  // Both the primary and the fallback must fail before the controller reports offline.
  fallback.always("GET", kPollPath, LoopbackReply::closing());
  ASSERT_TRUE(runLoopUntil([&] {
    time.advance(500ms);
    return screen->controller().phase() == TvLoginPhase::offline;
  }));
  EXPECT_EQ(status(), "Can't reach Ostrel. Retrying…");
  EXPECT_TRUE(screen->findChild<QWidget*>("tv-login-status-spinner")->isVisibleTo(screen));
  EXPECT_DOUBLE_EQ(opacity(), 0.35);

  // The phone approves: signing in, and nothing opens the e-mail screen then.
  ApiClient::_gates(ApiGatedEndpoint::authPoll).recordSuccess();
  primary.always("GET", kPollPath, LoopbackReply::json(200, kSignedIn));
  fallback.always("GET", kPollPath, LoopbackReply::json(200, kSignedIn));
  QStringList seen;
  // Checked on the signingIn notification: the status reads signing in, and pressing e-mail leaves
  // the depth at 1 because _loginEmail returns in that phase.
  QObject::connect(&screen->controller(), &Observable::changed, screen, [&] {
    if (screen->controller().phase() != TvLoginPhase::signingIn) return;
    seen << status();
    testing::pressKey(wayButton("tv-login-email"), Qt::Key_Return);
    seen << QString::number(navigator.depth());
  });
  ASSERT_TRUE(runLoopUntil([&] {
    time.advance(500ms);
    // Done leaves only the home page on the stack.
    return stack() == QStringList{"tv-home"};
  }));
  EXPECT_EQ(seen, (QStringList{"Signing in…", "1"}));
  EXPECT_TRUE(Account::loggedIn());
  EXPECT_EQ(Account::authMethod(), "tv_qr");
  // Popping with home as the only route leaves the stack unchanged.
  navigator.maybePop();
  EXPECT_EQ(stack(), QStringList{"tv-home"}) << "back does not return to the sign-in";
}

TEST_F(TvLoginScreenTest, TheEmailScreenPausesPollingUntilItClosesWithout) {
  open();
  ASSERT_TRUE(untilPolls(1));
  testing::pressKey(wayButton("tv-login-email"), Qt::Key_Return);
  ASSERT_EQ(navigator.depth(), 2);
  auto* email = qobject_cast<TvEmailScreen*>(navigator.currentRoute()->content());
  ASSERT_NE(email, nullptr);
  EXPECT_TRUE(screen->emailOpen());

  // Back in the foreground while it is open: no poll, no recovery.
  storage.values[kProvisioningCapabilityKey] = QString::fromStdString(
      ProvisioningCapability{"p1", "s1", "d1", nowSeconds() + 600, "email"}.toJson().dump());
  // A stored capability whose poll would sign in makes any recovery on resume show up as a
  // provision poll.
  primary.always("POST", kProvisionPollPath, LoopbackReply::json(200, kSignedIn));
  const int polls = primary.hits("GET", kPollPath);
  // Hidden then active drives the pause-and-resume path while the e-mail screen is open.
  AppLifecycle::setForTests(Qt::ApplicationHidden);
  AppLifecycle::setForTests(Qt::ApplicationActive);
  // Twenty virtual seconds span ten poll intervals, and not one poll may be sent.
  for (int step = 0; step < 20; ++step) {
    time.advance(1s);
    QApplication::processEvents();
  }
  EXPECT_EQ(primary.hits("GET", kPollPath), polls);
  EXPECT_EQ(primary.hits("POST", kProvisionPollPath), 0);
  EXPECT_FALSE(screen->recovering());

  // Closed without a payload: polling picks up at once.
  storage.values.erase(kProvisioningCapabilityKey);
  // The capability was removed first, so the resume after closing finds nothing to recover.
  testing::pressKey(findByKey<TvButton>(email, "tv-email-back"), Qt::Key_Return);
  ASSERT_TRUE(runLoopUntil([&] {
    time.advance(1ms);  // the resumed poll is due at once
    return primary.hits("GET", kPollPath) > polls;
  }));
  EXPECT_FALSE(screen->emailOpen());
  EXPECT_EQ(stack().size(), 1);
}

TEST_F(TvLoginScreenTest, APendingEmailSignInFinishesAtStartWithItsMethod) {
  // A stored method is kept as it is, while an empty stored method signs in as "pending".
  const struct {
    const char* stored;
    const char* method;
  } cases[] = {{"email", "email"}, {"", "pending"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    // Each case starts signed out, so the signed-in state comes only from this case's recovery.
    awaitTask(Account::logout());
    storage.values[kProvisioningCapabilityKey] = QString::fromStdString(
        ProvisioningCapability{"p1", "s1", "d1", nowSeconds() + 600, c.stored}.toJson().dump());
    primary.on("POST", kProvisionPollPath, LoopbackReply::json(200, kSignedIn));
    open();
    // No phone approval is needed, because the recovery after the first frame takes the screen
    // home.
    ASSERT_TRUE(runLoopUntil([&] { return stack() == QStringList{"tv-home"}; }));
    EXPECT_EQ(Account::authMethod(), c.method);
    EXPECT_TRUE(Account::loggedIn());
  }
}

}  // namespace
}  // namespace ostrel::ui
