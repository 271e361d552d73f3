/*
 * Exercises ToonOnboardingHost on top of the ToonHostEnv fixture, which supplies the navigator,
 * virtual time, frame scheduler, sign-in state, controller and event log used below. Every host
 * built here gets a FakeToonScreen through builders().screen, so tests can read what the host
 * handed its screen and script its back answer. Tests show a host with showHost or push one from
 * route(), then drive it through frames.endFrame(), the host's underscore actions and settle().
 * They check home mounting, port binding, the reveal fade and the navigator stack.
 */
#include "ui/onboarding_toon/toon_onboarding_host.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>

#include "ui/account/consent.h"
#include "ui/first_run/privacy_consent_screen.h"
#include "ui/foundation/platform_look.h"
#include "ui/onboarding_toon/testing/toon_host_env.h"
#include "ui/onboarding_toon/toon_onboarding.h"
#include "ui/onboarding_toon/toon_onboarding_model.h"
#include "ui/pet/testing/animation_clock.h"

namespace ostrel::ui {
namespace {

using S = OnboardingToonStep;
using std::chrono::milliseconds;

// The cartoon screen's stand-in: its back answer is scripted, its back
// actions counted, and it keeps what the host handed it.
class FakeToonScreen final : public ToonScreenView {
 public:
  // The inputs are moved in and kept, so tests can later call the host's isPrepared, signInPanel
  // and reveal callbacks through them.
  FakeToonScreen(ToonScreenInputs inputs, QWidget* parent) : ToonScreenView(parent), inputs(std::move(inputs)) {
    setObjectName("fake-toon-screen");
    setAutoFillBackground(true);
  }
  // Answers the scripted `leaves`; back() only counts, so a test sees whether the route asked the
  // screen.
  bool backLeavesApp() const override { return leaves; }
  void back() override { ++backs; }

  ToonScreenInputs inputs;
  bool leaves = false;
  int backs = 0;
};

class ToonOnboardingHostTest : public testing::ToonHostEnv {
 protected:
  void SetUp() override {
    ToonHostEnv::SetUp();
    // Recording each screen in `screens` as a QPointer lets an entry turn null once the host
    // deletes that screen at the end of a reveal.
    ToonOnboardingHost::builders().screen = [this](ToonScreenInputs inputs, QWidget* parent) -> ToonScreenView* {
      auto* screen = new FakeToonScreen(std::move(inputs), parent);
      screens.push_back(screen);
      return screen;
    };
  }
  // The host is deleted before the base teardown, so its destructor runs while the navigator and
  // time it uses still exist.
  void TearDown() override {
    delete shown;
    ToonHostEnv::TearDown();
  }

  // A host shown on its own, at the window's size.
  ToonOnboardingHost* showHost(S step) {
    // Deleting the previous host first keeps at most one showHost host alive; `shown` is a
    // QPointer, so a host already freed makes this a delete of null.
    delete shown;
    shown = new ToonOnboardingHost(step, &nav.navigator);
    // Sizing to the navigator's rect is what lets a later test expect the mounted home page to
    // match the host's size.
    shown->setGeometry(nav.navigator.rect());
    shown->show();
    return shown;
  }
  // The cast holds only because the screen builder always makes FakeToonScreen; the result is null
  // once the screen has faded out.
  FakeToonScreen* screenOf(ToonOnboardingHost* host) { return static_cast<FakeToonScreen*>(host->screen()); }
  std::vector<QPointer<FakeToonScreen>> screens;
  QPointer<ToonOnboardingHost> shown;
};

TEST_F(ToonOnboardingHostTest, StartingBeginsTheModelCoversTheHomeAndRefreshesTheFlags) {
  ToonOnboardingHost* host = showHost(S::consent);
  EXPECT_EQ(host->model().step(), S::consent);
  EXPECT_TRUE(ToonOnboarding::covering().value());
  EXPECT_EQ(ToonOnboardingHost::live(), host);
  EXPECT_EQ(flagFetches, 1);
  ASSERT_NE(screenOf(host), nullptr);
  const ToonScreenInputs& inputs = screenOf(host)->inputs;
  EXPECT_EQ(inputs.model, &host->model());
  EXPECT_EQ(inputs.port, &host->port());
  // The environment's isPrepared answers false here, which the host passes through unchanged.
  EXPECT_FALSE(testing::awaitTask(inputs.isPrepared()));
  QWidget* panel = inputs.signInPanel(host, ToonMetrics(QSizeF(420, 720)));
  EXPECT_EQ(panel->objectName(), "fake-sign-in-panel");
  // panelBusy is the busy pointer the sign-in panel builder received; equality proves the panel
  // watches this host's own signInUnderWay.
  EXPECT_EQ(panelBusy, &host->signInUnderWay());
  // onboarding_start appears because nothing was stored before this host began its model.
  EXPECT_EQ(eventNames(), QStringList({"onboarding_start", "onboarding_step"}));

  // Deleting through the QPointer nulls `shown`, so TearDown's delete does nothing.
  delete shown;
  EXPECT_FALSE(ToonOnboarding::covering().value());
  EXPECT_EQ(ToonOnboardingHost::live(), nullptr);
}

TEST_F(ToonOnboardingHostTest, SignedOutNoStepMountsTheHomeOnlyTheRevealDoes) {
  for (S step : {S::consent, S::connect, S::protected_, S::done}) {
    SCOPED_TRACE(storedForm(step).toStdString());
    ToonOnboardingHost* host = showHost(step);
    // A frame passing mounts nothing while signed out; only the session or the reveal does.
    frames.endFrame();
    EXPECT_FALSE(host->homeMounted());
    EXPECT_EQ(host->home(), nullptr);
  }
  // Moving on while signed out mounts nothing either, not even at done.
  ToonOnboardingHost* host = showHost(S::protected_);
  host->model().send(ToonFinish{false});
  ASSERT_EQ(host->model().step(), S::done);
  EXPECT_FALSE(host->homeMounted());

  // The reveal mounts and shows the home page at once, but the port is bound only on the following
  // frame.
  host->_reveal();
  EXPECT_TRUE(host->homeMounted());
  ASSERT_NE(host->home(), nullptr);
  EXPECT_TRUE(host->homeShown());
  EXPECT_EQ(host->port().value(), nullptr) << "the port binds after the next frame";
  frames.endFrame();
  EXPECT_NE(host->port().value(), nullptr);
}

TEST_F(ToonOnboardingHostTest, SignedInTheHomeIsMountedOffStageAndThePortBindsAfterTheNextFrame) {
  signedIn = true;
  // Signed in at construction, the home page is built right away and kept laid out but inert:
  // mouse-transparent, disabled and not painted.
  ToonOnboardingHost* host = showHost(S::connect);
  ASSERT_TRUE(host->homeMounted());
  PetHomePage* home = host->home();
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(home->size(), host->size());
  EXPECT_TRUE(home->isVisible()) << "alive and laid out";
  EXPECT_TRUE(home->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_FALSE(home->isEnabled()) << "takes no focus";
  EXPECT_FALSE(home->updatesEnabled()) << "not painted";
  EXPECT_EQ(host->port().value(), nullptr);

  home->setAnimation({});  // the pet never in the air: only the phase decides
  frames.endFrame();  // the page starts its controller and the port binds
  ASSERT_NE(controller, nullptr);
  std::shared_ptr<ToonVpnPort> port = host->port().value();
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(homesBuilt, 1);

  // One notify from the controller must reach the port as exactly one changed signal carrying the
  // new phase.
  controller->phaseNow = VudEdePhase::connecting;
  int notices = 0;
  QObject::connect(port.get(), &Observable::changed, [&] { ++notices; });
  controller->notify();
  EXPECT_EQ(port->phase(), VudEdePhase::connecting);
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(&port->events(), &controller->stream);
  controller->grants.setValue(2);
  EXPECT_EQ(port->permissionGrants().value(), 2);

  // Clearing the log leaves only the calls below: the connect while connecting is dropped, the one
  // while disconnected becomes "toggle", and cancelConnect passes through.
  log.clear();
  port->connect();  // ignored while connecting, as the home page's button
  controller->phaseNow = VudEdePhase::disconnected;
  port->connect();
  port->cancelConnect();
  EXPECT_EQ(log, QStringList({"toggle", "cancelConnect"}));
}

TEST_F(ToonOnboardingHostTest, SigningInAtASessionStepMountsTheHome) {
  ToonOnboardingHost* host = showHost(S::signIn);
  EXPECT_FALSE(host->homeMounted());
  signedIn = true;
  // The first sign-in marks the work under way until its asynchronous handling settles; the
  // repeated call meanwhile is dropped rather than queued.
  host->_signedIn();
  EXPECT_TRUE(host->signInUnderWay().value()) << "the panel's buttons are disabled meanwhile";
  host->_signedIn();  // a second one while the first is handled is dropped
  settle();
  EXPECT_FALSE(host->signInUnderWay().value());
  // After settling, the model has taken the signed-in event from signIn on to connect, which
  // mounts the home page.
  EXPECT_EQ(host->model().step(), S::connect);
  EXPECT_TRUE(host->homeMounted());
  frames.endFrame();
  EXPECT_NE(host->port().value(), nullptr);
}

TEST_F(ToonOnboardingHostTest, TheRevealFadesTheScreenOutThenRemovesIt) {
  for (bool reduced : {false, true}) {
    SCOPED_TRACE(reduced ? "reduced motion" : "motion");
    PlatformLook::reducedMotion().setValue(reduced);
    testing::AnimationClock clock(nav.time);
    signedIn = true;
    ToonOnboardingHost* host = showHost(S::done);
    frames.endFrame();
    // For 700 ms the clock moves 350 ms, then 345 ms (695 total, screen still there), then the
    // last 5 ms removes it; with reduced motion the same split is 175, 170 and 5 ms.
    const milliseconds fade = reduced ? milliseconds(350) : milliseconds(700);
    host->_reveal();
    EXPECT_TRUE(host->revealing());
    EXPECT_TRUE(host->homeShown());
    EXPECT_TRUE(host->home()->isEnabled());
    EXPECT_TRUE(host->home()->updatesEnabled());
    EXPECT_FALSE(host->home()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // A second reveal while revealing must not restart the fade or arm another timer.
    host->_reveal();  // once only
    clock.advance(fade / 2, milliseconds(5));
    EXPECT_GT(host->screenOpacity(), 0.2);
    EXPECT_LT(host->screenOpacity(), 0.8);
    EXPECT_TRUE(ToonOnboarding::covering().value());
    clock.advance(fade / 2 - milliseconds(5), milliseconds(5));
    EXPECT_FALSE(host->screenRemoved());
    clock.advance(milliseconds(5));
    EXPECT_TRUE(host->screenRemoved());
    EXPECT_EQ(host->screen(), nullptr);
    EXPECT_FALSE(ToonOnboarding::covering().value());
    EXPECT_TRUE(host->backLeavesApp()) << "the host is the home page's container now";
    // Deleting and settling ends each pass, so the reduced-motion pass starts with a fresh host
    // and no pending work.
    delete shown;
    settle();
  }
}

TEST_F(ToonOnboardingHostTest, ClosingTheHostWhileRevealingCancelsTheTimer) {
  ToonOnboardingHost* host = showHost(S::done);
  // The reveal arms a wake-up on the virtual time; deleting the host must withdraw it and clear
  // the covering flag.
  const int before = nav.time.pendingWakeUps();
  host->_reveal();
  EXPECT_GT(nav.time.pendingWakeUps(), before);
  delete shown;
  EXPECT_EQ(nav.time.pendingWakeUps(), before);
  EXPECT_FALSE(ToonOnboarding::covering().value());
  // 1000 ms passes both reveal times, so a timer left armed would fire here.
  nav.time.advance(milliseconds(1000));  // nothing fires on the freed host
}

TEST_F(ToonOnboardingHostTest, AcceptingTheConsentLogsWhetherItWasTheFirstDecision) {
  ToonOnboardingHost* host = showHost(S::consent);
  events.clear();
  // Two acceptances in a row: only the first is logged with first "1".
  testing::awaitTask(host->_acceptConsent());
  testing::awaitTask(host->_acceptConsent());
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, "consent_result");
  EXPECT_EQ(events[0].second, (Json{{"choice", "granted"}, {"first", "1"}, {"attribution", "0"}}));
  EXPECT_EQ(events[1].second, (Json{{"choice", "granted"}, {"first", "0"}, {"attribution", "0"}}));
  EXPECT_TRUE(Consent::decided());

  // A failing acceptance fails the action and logs nothing.
  events.clear();
  // The co_return makes this lambda a coroutine, so the exception is raised when the task is
  // awaited inside _acceptConsent rather than when save is called.
  PrivacyConsentScreen::acceptSteps.save = [](bool, bool) -> QCoro::Task<void> {
    throw std::runtime_error("disk full");
    co_return;
  };
  EXPECT_ANY_THROW(testing::awaitTask(host->_acceptConsent()));
  EXPECT_TRUE(events.empty());
}

TEST_F(ToonOnboardingHostTest, TheRouteIsANamedFadingPageWhoseBackAsksTheScreen) {
  ToonOnboardingHost::PageRoute made = ToonOnboardingHost::route(S::slideHub);
  EXPECT_EQ(made.options.name, "toon-onboarding");
  EXPECT_EQ(made.options.fadeTime, milliseconds(300));
  // The page is pushed with the route's own options so its back handling comes from the host.
  nav.navigator.push(made.page, made.options);
  FakeToonScreen* screen = screenOf(made.page);
  ASSERT_NE(screen, nullptr);
  // The screen answers that back does not leave, so the pop is refused and the screen's back runs
  // once.
  EXPECT_FALSE(nav.navigator.maybePop());
  EXPECT_EQ(screen->backs, 1);
  screen->leaves = true;
  // Once the screen says back leaves, allowsBack answers true without calling back again.
  EXPECT_TRUE(made.options.allowsBack());
  EXPECT_EQ(screen->backs, 1);
}

TEST_F(ToonOnboardingHostTest, ContinueAfterSignInReturnsToTheLiveHost) {
  // A stored sign-in step marks an onboarding in progress, which continueAfterSignIn requires.
  open({{"onboarding.toon.step", QString("toon_sign_in")}});
  auto* bottom = new QLabel("bottom");
  bottom->setObjectName("bottom");
  nav.navigator.push(bottom);
  ToonOnboardingHost::PageRoute made = ToonOnboardingHost::route(S::signIn);
  nav.navigator.push(made.page, made.options);
  auto* signIn = new QLabel("sign-in");
  signIn->setObjectName("sign-in");
  nav.navigator.push(signIn);
  ASSERT_EQ(nav.navigator.depth(), 3);

  signedIn = true;
  // The host lies under the sign-in page, so the call pops back to it (depth 3 to 2) and starts
  // the same signed-in handling as _signedIn.
  EXPECT_TRUE(ToonOnboardingHost::continueAfterSignIn(signIn));
  EXPECT_EQ(nav.navigator.currentRoute()->content(), made.page);
  EXPECT_EQ(nav.navigator.depth(), 2);
  EXPECT_TRUE(made.page->signInUnderWay().value());
  settle();
  EXPECT_FALSE(made.page->signInUnderWay().value());
  EXPECT_EQ(made.page->model().step(), S::connect) << "the model received ToonSignedIn";
}

TEST_F(ToonOnboardingHostTest, ContinueAfterSignInWithoutAHostStartsOneAsTheOnlyRoute) {
  open({{"onboarding.toon.step", QString("toon_sign_in")}});
  signedIn = true;
  auto* signIn = new QLabel("sign-in");
  signIn->setObjectName("sign-in");
  nav.navigator.push(new QLabel("bottom"));
  nav.navigator.push(signIn);
  // With no host on the stack, a new host replaces every route, leaving depth 1, and becomes the
  // live one.
  EXPECT_TRUE(ToonOnboardingHost::continueAfterSignIn(signIn));
  ASSERT_EQ(nav.navigator.depth(), 1);
  Route* route = nav.navigator.currentRoute();
  EXPECT_EQ(route->name(), "toon-onboarding");
  auto* host = qobject_cast<ToonOnboardingHost*>(route->content());
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(ToonOnboardingHost::live(), host);
}

TEST_F(ToonOnboardingHostTest, ContinueAfterSignInAnswersFalseWhenNothingIsInProgress) {
  auto* signIn = new QLabel("sign-in");
  nav.navigator.push(signIn);
  // The empty entry stores no step at all, since the guard below writes the key only for a
  // non-empty string.
  for (const char* stored : {"", "toon_done"}) {
    SCOPED_TRACE(stored);
    platform::prefs::Values values;
    if (*stored) values["onboarding.toon.step"] = QString(stored);
    open(values);
    EXPECT_FALSE(ToonOnboardingHost::continueAfterSignIn(signIn));
    EXPECT_EQ(nav.navigator.depth(), 1);
  }
  // This build's choice: false, and no route changes, even with a step stored.
  OnboardingChoice::overrideForTests(std::nullopt);
  open({{"onboarding.toon.step", QString("toon_connect")}});
  EXPECT_FALSE(ToonOnboardingHost::continueAfterSignIn(signIn));
  EXPECT_EQ(nav.navigator.currentRoute()->content(), signIn);
}

}  // namespace
}  // namespace ostrel::ui
