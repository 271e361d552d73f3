/*
 * Tests ToonOnboardingScreen directly over fakes: a scripted VPN port, recording haptics, a
 * checkup controller whose runs never finish, a flags center with no remote answer, and dependency
 * lambdas that log their calls. show() restarts the account store over given values, builds the
 * model at a chosen step and region, and then builds the screen. firstFrame ends the fake frame so
 * the screen's start runs. Each test then sends model events, clicks keyed widgets or moves the
 * fake clock, and reads the log, the haptics, the events and the model's step. TearDown deletes
 * the screen and drains deferred deletes before the shared state is reset.
 */
#include "ui/onboarding_toon/toon_onboarding_screen.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QRegularExpression>
#include <deque>

#include "platform/prefs/fake_backend.h"
#include "ui/account/testing/account_test_env.h"
#include "ui/checkup/checkup_controller.h"
#include "ui/client_flags/client_flags_center.h"
#include "ui/foundation/app_lifecycle.h"
#include "ui/foundation/platform_look.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/fake_frames.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/onboarding_toon/testing/fake_toon_loop.h"
#include "ui/onboarding_toon/toon_clip_stage.h"
#include "ui/onboarding_toon/toon_connecting_panel.h"
#include "ui/onboarding_toon/toon_onboarding.h"
#include "ui/onboarding_toon/toon_onboarding_model.h"
#include "ui/onboarding_toon/toon_panel_layer.h"
#include "ui/onboarding_toon/toon_slide_layer.h"
#include "ui/pet/testing/animation_clock.h"

namespace ostrel::ui {
namespace {

using S = OnboardingToonStep;
using std::chrono::milliseconds;
using testing::findByKey;
using testing::hasKey;

// The port's stand-in: its phase, events and grants scripted, its calls logged.
class FakePort final : public ToonVpnPort {
 public:
  // Logs connect and cancelConnect to the test's list.
  explicit FakePort(QStringList* log) : _log(log) {}
  // Assigning phaseNow changes the phase silently; setPhase also emits changed so the screen
  // reacts.
  VudEdePhase phaseNow = VudEdePhase::disconnected;
  EventStream<VudEdeEvent> stream;
  // Setting a new value here acts as the system granting the permission.
  ObservableValue<int> grants{0};

  VudEdePhase phase() const override { return phaseNow; }
  EventStream<VudEdeEvent>& events() override { return stream; }
  ObservableValue<int>& permissionGrants() override { return grants; }
  void connect() override { *_log << "connect"; }
  void cancelConnect() override { *_log << "cancelConnect"; }
  void setPhase(VudEdePhase phase) {
    phaseNow = phase;
    emit changed();
  }

 private:
  QStringList* _log;
};

class RecordingHaptics final : public ToonHaptics {
 public:
  // Keeps every played haptic in order; count tallies one kind.
  void play(ToonHaptic haptic) override { played.push_back(haptic); }
  int count(ToonHaptic haptic) const { return static_cast<int>(std::count(played.begin(), played.end(), haptic)); }
  std::vector<ToonHaptic> played;
};

void settle() {
  // Three rounds, so work posted while handling one round (for example a deleteLater from a fired
  // timer) is also finished.
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

class ToonScreenTest : public testing::AccountTestEnvOn<testing::QtAppTest> {
 protected:
  void SetUp() override {
    AccountTestEnvOn::SetUp();
    testing::useBuildAssetFolder();
    // The screen needs localizations above it before placed() holds; the scope hangs on the
    // navigator.
    new LocalizationScope(&nav.navigator, lookupAppLocalizations(LocaleCode::fromName(u"en")));
    nav.navigator.resize(390, 844);
    nav.navigator.show();
    CheckupController::Inputs inputs;
    inputs.time = &nav.time;
    // Each run counts itself and waits on runOutcome, which no test completes, so the run stays
    // running and later triggers are skipped.
    inputs.runner = [this](CheckupContext, CheckupResultCallback) -> QCoro::Task<CheckupReport> {
      ++runs;
      auto wait = runOutcome.result();
      CheckupReport report = co_await wait;
      co_return report;
    };
    inputs.networkState = []() -> QCoro::Task<VpnNetworkState> { co_return VpnNetworkState{}; };
    inputs.events = [] { return std::shared_ptr<CheckupNetworkEventStream>(); };
    // Recorded as trigger/source, e.g. manual/onboarding.
    inputs.runEvent = [this](const QString& trigger, const QString& source, bool) {
      runEvents << trigger + "/" + source;
    };
    inputs.resultEvent = [](const TextMap&) {};
    checkup = std::make_unique<CheckupController>(std::move(inputs));
    // The port is made but not published; a test sets portValue when the screen should see it.
    port = std::make_shared<FakePort>(&log);
  }
  void TearDown() override {
    // screen is a QPointer, so a screen a test already deleted is null here and the delete does
    // nothing.
    delete screen.data();
    settle();
    // The shared reduced-motion, lifecycle and onboarding state are reset so the next test starts
    // from their defaults.
    PlatformLook::refresh();
    AppLifecycle::resetForTests();
    ToonOnboarding::resetForTests();
    AccountTestEnvOn::TearDown();
  }

  // The model at `start` over stored `values`, and the screen over it.
  ToonOnboardingScreen* show(S first, platform::prefs::Values values = {}, std::optional<QString> region = "DE") {
    // Each call restarts the account environment over the given values, so one test can call show
    // several times with different stored flags.
    useBackend(std::move(values));
    AccountTestEnvOn::start();
    ToonOnboarding::resetForTests();
    testing::awaitTask(ToonOnboarding::init());
    // The remote fetch answers nothing, so the flags come from the stored clientFlags.v1 value or
    // their defaults.
    flags = std::make_unique<ClientFlagsCenter>(&nav.time, []() -> QCoro::Task<std::optional<Json>> {
      co_return std::nullopt;
    });
    testing::awaitTask(flags->init());
    model = std::make_unique<ToonOnboardingModel>(
        ToonOnboarding::store(), [this](const QString& name, Json p) { events.emplace_back(name, std::move(p)); },
        std::optional<std::optional<QString>>(region));
    model->begin(first);
    // Cleared after begin, so only events the screen causes are checked.
    events.clear();

    ToonScreenInputs in;
    in.model = model.get();
    in.port = &portValue;
    in.acceptConsent = [this]() -> QCoro::Task<void> {
      log << "acceptConsent";
      // With acceptFails set, the acceptance throws, which exercises the failed-consent path.
      if (acceptFails) throw std::runtime_error("disk full");
      co_return;
    };
    in.signInPanel = [](QWidget* parent, const ToonMetrics&) {
      auto* panel = new QLabel("sign-in form", parent);
      panel->setObjectName("fake-sign-in-panel");
      return panel;
    };
    in.reveal = [this] { log << "reveal"; };
    // Read when the connect step is entered.
    in.isPrepared = [this]() -> QCoro::Task<bool> { co_return preparedAnswer; };
    // Built as a child of the navigator at full size and shown, but no post-frame callback has run
    // yet; startup waits for firstFrame.
    screen = new ToonOnboardingScreen(std::move(in), screenDeps(), &nav.navigator);
    screen->setGeometry(nav.navigator.rect());
    screen->show();
    return screen;
  }
  void firstFrame() { frames.endFrame(); }
  ToonScreenDeps screenDeps() {
    ToonScreenDeps deps;
    deps.time = &nav.time;
    deps.frames = &frames;
    deps.haptics = &haptics;
    deps.checkup = checkup.get();
    deps.flags = flags.get();
    // Each clip player the screen asks for is recorded with its asset.
    deps.loops = [this](const QString& asset) {
      auto record = std::make_shared<testing::FakeToonLoopRecord>();
      record->asset = asset;
      loops.push_back(record);
      return std::make_unique<testing::FakeToonLoop>(record);
    };
    // Always the first picture, so poofs are repeatable.
    deps.pick = [](int) { return 0; };
    deps.pickCountry = [this](QWidget*, ToonPalette, QString current) -> QCoro::Task<std::optional<QString>> {
      log << "picker(" + current + ")";
      co_return pickerAnswer;
    };
    deps.consentSheet = [this](QWidget*, ToonPalette) -> QCoro::Task<bool> {
      log << "sheet";
      co_return sheetAnswer;
    };
    deps.loggedIn = [this] { return signedIn; };
    deps.emailOptinAsked = [this] { return emailAsked; };
    deps.markEmailOptinAsked = [this]() -> QCoro::Task<void> {
      log << "markEmailOptinAsked";
      co_return;
    };
    deps.setCountry = [this](QString code) -> QCoro::Task<void> {
      log << "setCountry(" + code + ")";
      co_return;
    };
    deps.accountCountry = [] { return QString(); };
    return deps;
  }

  testing::TestNavigator nav;
  testing::FakeFrames frames;
  RecordingHaptics haptics;
  std::unique_ptr<CheckupController> checkup;
  PendingResult<CheckupReport> runOutcome;
  int runs = 0;
  QStringList runEvents;
  std::unique_ptr<ClientFlagsCenter> flags;
  std::unique_ptr<ToonOnboardingModel> model;
  std::vector<std::pair<QString, Json>> events;
  ToonVpnPortValue portValue;
  std::shared_ptr<FakePort> port;
  std::vector<std::shared_ptr<testing::FakeToonLoopRecord>> loops;
  QStringList log;
  QPointer<ToonOnboardingScreen> screen;
  bool acceptFails = false;
  bool preparedAnswer = false;
  std::optional<QString> pickerAnswer;
  bool sheetAnswer = false;
  bool signedIn = false;
  bool emailAsked = false;
};

TEST_F(ToonScreenTest, StartedOnTheFirstSlide) {
  show(S::slideVpn);
  firstFrame();
  // The region DE flow starts on slideVpn and a first frame means initial, so no click sounds yet.
  EXPECT_EQ(haptics.count(ToonHaptic::selectionClick), 0) << "none on the first frame";
  ASSERT_NE(screen->slideLayer(), nullptr);
  EXPECT_EQ(screen->slideLayer()->textPhase(), ToonTextPhase::shown);
  // First entry of the first slide with motion on gives acorn 1, and the sniff flag on triggers
  // one checkup run.
  EXPECT_TRUE(hasKey(screen, "toon-acorn-1"));
  EXPECT_EQ(runEvents, QStringList({"manual/onboarding"}));
  // Each later slide: one selection click; a run under way is not asked again.
  model->send(ToonNext{});
  EXPECT_EQ(haptics.count(ToonHaptic::selectionClick), 1);
  EXPECT_EQ(runEvents.size(), 1);
  // Back on the second slide sends ToonBack; on the first the navigator may act.
  EXPECT_FALSE(screen->backLeavesApp());
  // ToonBack returns to slideVpn, whose entry adds acorn 2 and makes back able to leave again.
  screen->back();
  EXPECT_EQ(model->step(), S::slideVpn);
  EXPECT_TRUE(screen->backLeavesApp());
  EXPECT_TRUE(hasKey(screen, "toon-acorn-2")) << "a new entry, a new acorn";
}

TEST_F(ToonScreenTest, ReducedMotionOrTheSniffOffStartsQuietly) {
  PlatformLook::reducedMotion().setValue(true);
  // Reduced motion skips the acorn; stored flags with onboarding_sniff off skip the checkup
  // trigger.
  show(S::slideVpn, {{"clientFlags.v1", QString(R"({"onboarding_sniff":false})")}});
  firstFrame();
  EXPECT_EQ(screen->acornCount(), 0);
  EXPECT_FALSE(hasKey(screen, "toon-acorn-1"));
  EXPECT_TRUE(runEvents.isEmpty());
}

TEST_F(ToonScreenTest, TheCountryStepHoldsTheNetworkWatchWhileShown) {
  show(S::from);
  firstFrame();
  EXPECT_EQ(runEvents, QStringList({"manual/onboarding"}));
  EXPECT_TRUE(screen->sniffAttached());
  // holders counts attachments on the controller; the country step makes exactly one.
  EXPECT_EQ(checkup->holders(), 1);
  EXPECT_TRUE(hasKey(screen, "toon-network"));
  model->send(ToonBack{});
  EXPECT_FALSE(screen->sniffAttached());
  EXPECT_EQ(checkup->holders(), 0);
  model->send(ToonNext{});
  // Going forward again re-enters the country step and attaches anew.
  EXPECT_EQ(checkup->holders(), 1);
  delete screen.data();
  EXPECT_EQ(checkup->holders(), 0) << "detached once on disposal";
}

TEST_F(ToonScreenTest, EntryActionsOfProtectedAndEmail) {
  testing::AnimationClock clock(nav.time);
  signedIn = true;
  // Signed in, starting on connecting; the port's connected phase and ToonConnected move the model
  // to protected_.
  show(S::connecting);
  firstFrame();
  port->setPhase(VudEdePhase::connected);
  model->send(ToonConnected{});
  ASSERT_EQ(model->step(), S::protected_);
  EXPECT_EQ(haptics.count(ToonHaptic::heavyImpact), 1);
  EXPECT_TRUE(screen->celebrating());
  EXPECT_TRUE(hasKey(screen, "toon-confetti"));
  // 50 ms ticks up to 2299 ms, one short of kToonCelebrationTime, then the last 1 ms ends the
  // celebration and removes the confetti.
  clock.advance(milliseconds(2299), milliseconds(50));
  EXPECT_TRUE(screen->celebrating());
  clock.advance(milliseconds(1));
  EXPECT_FALSE(screen->celebrating());
  EXPECT_FALSE(hasKey(screen, "toon-confetti"));
  // "toon-done" with the e-mail step due: on to the e-mail step.
  testing::click(findByKey<QWidget>(screen, "toon-done"));
  EXPECT_EQ(model->step(), S::email);
  EXPECT_TRUE(log.contains("markEmailOptinAsked"));
}

TEST_F(ToonScreenTest, ResumingAsksTheFlagsAgain) {
  int fetches = 0;
  show(S::slideVpn);
  // The fetch is replaced after show, so only fetches from here on are counted.
  flags->resetForTests(&nav.time, [&]() -> QCoro::Task<std::optional<Json>> {
    ++fetches;
    co_return std::nullopt;
  });
  firstFrame();
  // Inactive and then active again yields a resumed state, which asks a shown screen to refresh
  // the flags.
  AppLifecycle::setForTests(Qt::ApplicationInactive);
  AppLifecycle::refresh();
  settle();
  AppLifecycle::setForTests(Qt::ApplicationActive);
  AppLifecycle::refresh();
  settle();
  EXPECT_GE(fetches, 1);
}

TEST_F(ToonScreenTest, BackPerStep) {
  struct Case {
    S step;
    bool leaves;
    std::optional<S> after;  // the step after back, none: unchanged
  };
  // Each case gives whether back may leave the app and the step after back. The country step goes
  // back to the wifi slide under region DE, and protected_ finishes to done after the fade.
  const Case cases[] = {{S::consent, true, std::nullopt}, {S::signIn, false, S::from}, {S::from, false, S::slideWifi},
                        {S::connect, true, std::nullopt}, {S::email, false, std::nullopt},
                        {S::protected_, false, S::done}, {S::done, false, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(storedForm(c.step).toStdString());
    show(c.step);
    firstFrame();
    int emailBacks = 0;
    // Counts signals on the e-mail step's back observable; only the email case should emit one.
    QObject::connect(&screen->emailBack(), &Observable::changed, [&] { ++emailBacks; });
    EXPECT_EQ(screen->backLeavesApp(), c.leaves);
    screen->back();
    if (c.step == S::protected_) nav.time.advance(milliseconds(400));  // a finish leaves after its fade
    EXPECT_EQ(model->step(), c.after.value_or(c.step));
    EXPECT_EQ(emailBacks, c.step == S::email ? 1 : 0);
    delete screen.data();
  }
}

TEST_F(ToonScreenTest, EscapeThroughTheHostsRoute) {
  // The host's builders are shared by all tests, so they are saved here and restored at the end.
  ToonHostBuilders saved = ToonOnboardingHost::builders();
  show(S::slideVpn);  // only to make the model and the fakes; the host makes its own
  delete screen.data();
  ToonOnboardingHost::builders().screen = [this](ToonScreenInputs inputs, QWidget* parent) -> ToonScreenView* {
    return new ToonOnboardingScreen(std::move(inputs), screenDeps(), parent);
  };
  ClientFlagsCenter::shared().resetForTests(&nav.time, []() -> QCoro::Task<std::optional<Json>> {
    co_return std::nullopt;
  });
  ToonOnboardingHost::builders().frames = &frames;
  ToonOnboardingHost::builders().time = &nav.time;
  ToonOnboardingHost::builders().sink = [](const QString&, Json) {};
  ToonOnboardingHost::builders().loggedIn = [] { return false; };
  auto made = ToonOnboardingHost::route(S::slideHub);
  nav.navigator.push(made.page, made.options);
  frames.endFrame();
  // maybePop returns false: the host's route hands back to the screen on the second slide, which
  // sends ToonBack instead of popping.
  EXPECT_FALSE(nav.navigator.maybePop());
  EXPECT_EQ(made.page->model().step(), S::slideVpn) << "back on the second slide";
  // The route is removed and deferred deletes drained before the builders and the shared flags are
  // restored.
  nav.navigator.popUntilFirst();
  nav.navigator.removeRoute(nav.navigator.currentRoute());
  settle();
  ToonOnboardingHost::builders() = saved;
  ClientFlagsCenter::shared().resetForTests();
}

TEST_F(ToonScreenTest, LeavingSendsOnceAndRevealsAfterTheFade) {
  for (bool reduced : {false, true}) {
    SCOPED_TRACE(reduced);
    PlatformLook::reducedMotion().setValue(reduced);
    log.clear();
    show(S::connect);
    firstFrame();
    // A second _leave is ignored, and back during the leave does nothing.
    screen->_leave(ToonLater{});
    screen->_leave(ToonLater{});
    EXPECT_TRUE(screen->leaving());
    EXPECT_FALSE(screen->backLeavesApp());
    screen->back();
    const milliseconds wait = reduced ? milliseconds(180) : milliseconds(340);
    // The model stays on connect until the full fade (340 ms, or 180 reduced) has passed;
    // ToonLater then lands on done and reveal runs once.
    nav.time.advance(wait - milliseconds(1));
    EXPECT_EQ(model->step(), S::connect);
    nav.time.advance(milliseconds(1));
    EXPECT_EQ(model->step(), S::done);
    EXPECT_EQ(log.count("reveal"), 1);
    delete screen.data();
  }
}

TEST_F(ToonScreenTest, AFinishWhileLeavingDoesNothing) {
  show(S::protected_);
  firstFrame();
  // _leave has already set _leaving, so the finish that follows is dropped and reveal is logged
  // once.
  screen->_leave(ToonFinish{false});
  screen->_finish();
  nav.time.advance(milliseconds(400));
  EXPECT_EQ(model->step(), S::done);
  EXPECT_EQ(log.count("reveal"), 1);
}

// ---- the connection ----

TEST_F(ToonScreenTest, AWantedConnectionStartsOnceThePortComes) {
  signedIn = true;
  show(S::from);
  firstFrame();
  // Signed in, choosing the country moves to connect and sets connectWanted, but with no port
  // bound nothing connects yet.
  testing::awaitTask(screen->_countryChosen());
  EXPECT_EQ(model->step(), S::connect);
  EXPECT_TRUE(screen->connectWanted());
  EXPECT_TRUE(log.filter("connect").isEmpty());
  portValue.setValue(port);
  // Publishing the port binds it and runs the waiting connection once; the anchored pattern keeps
  // cancelConnect out of the count.
  EXPECT_EQ(log.filter(QRegularExpression("^connect$")).size(), 1);
  EXPECT_TRUE(screen->busy());
  EXPECT_FALSE(screen->connectWanted());
}

TEST_F(ToonScreenTest, APortAlreadyConnectedMovesOnWithoutATap) {
  // Set before the screen exists; binding a port that is already connected goes straight to
  // protected_ with no connect call.
  port->phaseNow = VudEdePhase::connected;
  show(S::connect);
  firstFrame();
  portValue.setValue(port);
  EXPECT_EQ(model->step(), S::protected_);
  EXPECT_FALSE(log.contains("connect"));
}

TEST_F(ToonScreenTest, ATapConnectsAndTheWatchdogFreesTheButton) {
  portValue.setValue(port);
  show(S::connect);
  firstFrame();
  EXPECT_TRUE(screen->backLeavesApp());
  screen->_connect();
  EXPECT_TRUE(screen->busy());
  EXPECT_FALSE(screen->backLeavesApp()) << "never closed while busy";
  EXPECT_EQ(log, QStringList({"connect"}));
  screen->_connect();  // busy: ignored
  EXPECT_EQ(log.size(), 1);
  // The watchdog (kToonConnectWatchdog, 1500 ms) frees the button: still busy at 1499 ms, free at
  // 1500.
  nav.time.advance(milliseconds(1499));
  EXPECT_TRUE(screen->busy());
  nav.time.advance(milliseconds(1));
  EXPECT_FALSE(screen->busy());
  // A grant moves on and marks the permission as granted.
  screen->_connect();
  // A new permission grant moves to connecting, clears busy and marks the screen prepared.
  port->grants.setValue(1);
  EXPECT_EQ(model->step(), S::connecting);
  EXPECT_FALSE(screen->busy());
  EXPECT_TRUE(screen->prepared());
}

TEST_F(ToonScreenTest, TheStagesRunOnTime) {
  for (bool reduced : {false, true}) {
    SCOPED_TRACE(reduced);
    PlatformLook::reducedMotion().setValue(reduced);
    testing::AnimationClock clock(nav.time);
    portValue.setValue(port);
    show(S::connecting);
    firstFrame();
    EXPECT_EQ(haptics.count(ToonHaptic::mediumImpact), 1);
    haptics.played.clear();
    // The bar starts near 0.04. It reaches 0.32 after 700 ms (200 ms reduced). Stage 1 comes with
    // a light impact after 150 ms more (650 reduced). The bar then holds at 0.9 until connected.
    EXPECT_NEAR(screen->progress(), 0.04, 0.01);
    clock.advance(reduced ? milliseconds(200) : milliseconds(700), milliseconds(10));
    EXPECT_NEAR(screen->progress(), 0.32, 0.01);
    EXPECT_EQ(screen->stage(), 0);
    clock.advance(reduced ? milliseconds(650) : milliseconds(150), milliseconds(10));
    EXPECT_EQ(screen->stage(), 1);
    EXPECT_EQ(haptics.count(ToonHaptic::lightImpact), 1);
    clock.advance(reduced ? milliseconds(300) : milliseconds(6000), milliseconds(20));
    EXPECT_NEAR(screen->progress(), 0.9, 0.01);
    // Connected: the last stage, the full bar, then ToonConnected.
    port->setPhase(VudEdePhase::connecting);
    port->setPhase(VudEdePhase::connected);
    EXPECT_EQ(screen->stage(), 2);
    clock.advance(milliseconds(300), milliseconds(10));
    EXPECT_NEAR(screen->progress(), 1.0, 0.01);
    const milliseconds rest = reduced ? milliseconds(100) : milliseconds(550);
    clock.advance(rest - milliseconds(10), milliseconds(10));
    EXPECT_EQ(model->step(), S::connecting);
    clock.advance(milliseconds(10));
    EXPECT_EQ(model->step(), S::protected_);
    delete screen.data();
    // A fresh port and an empty port value, so the reduced round starts unbound.
    port = std::make_shared<FakePort>(&log);
    portValue.setValue(nullptr);
  }
}

TEST_F(ToonScreenTest, FailuresShowTheirTextAndNoDialog) {
  portValue.setValue(port);
  show(S::connect);
  firstFrame();
  // Denied in connect.
  screen->_connect();
  port->setPhase(VudEdePhase::connecting);
  // Permission denied during connecting, followed by a disconnect, leaves the model on connect
  // marked failed, with one vibrate.
  port->stream.add(VpnPermissionDeniedEvent());
  port->setPhase(VudEdePhase::disconnected);
  EXPECT_EQ(model->step(), S::connect);
  EXPECT_TRUE(model->failed());
  EXPECT_EQ(haptics.count(ToonHaptic::vibrate), 1);
  settle();
  EXPECT_EQ(findByKey<QLabel>(screen, "toon-failure")->text(),
            QString::fromUtf8("Without Android’s permission the VPN can’t turn on. Tap again and choose OK."));
  // An error while connecting.
  screen->_connect();
  EXPECT_FALSE(model->failed()) << "the tap cleared the mark";
  port->grants.setValue(1);
  ASSERT_EQ(model->step(), S::connecting);
  port->setPhase(VudEdePhase::connecting);
  // An error event while connecting also returns to connect, with a second vibrate and its own
  // text.
  port->stream.add(ConnectErrorEvent(true));
  port->setPhase(VudEdePhase::disconnected);
  EXPECT_EQ(model->step(), S::connect);
  EXPECT_EQ(haptics.count(ToonHaptic::vibrate), 2);
  settle();
  EXPECT_EQ(findByKey<QLabel>(screen, "toon-failure")->text(), QString::fromUtf8("Couldn’t connect. Try again."));
}

TEST_F(ToonScreenTest, BackWhileConnectingCancelsWithoutAFailure) {
  portValue.setValue(port);
  show(S::connecting);
  firstFrame();
  port->setPhase(VudEdePhase::connecting);
  // Back on connecting cancels the attempt and returns to connect; the disconnect that follows is
  // not counted as a failure.
  screen->back();
  EXPECT_EQ(log, QStringList({"cancelConnect"}));
  EXPECT_EQ(model->step(), S::connect);
  port->setPhase(VudEdePhase::disconnected);
  EXPECT_FALSE(model->failed());
  EXPECT_EQ(screen->failure(), std::nullopt);
  // After connected, a disconnect changes nothing.
  port->setPhase(VudEdePhase::connected);
  ASSERT_EQ(model->step(), S::protected_);
  port->setPhase(VudEdePhase::disconnected);
  EXPECT_EQ(model->step(), S::protected_);
}

TEST_F(ToonScreenTest, NotNowCancelsAndLeaves) {
  portValue.setValue(port);
  show(S::connecting);
  firstFrame();
  // Not now on connecting cancels, then leaves with ToonLater after the 340 ms fade; reveal is the
  // last entry in the log.
  testing::click(findByKey<QWidget>(screen, "toon-later"));
  EXPECT_EQ(log, QStringList({"cancelConnect"}));
  nav.time.advance(milliseconds(340));
  EXPECT_EQ(model->step(), S::done);
  EXPECT_EQ(log.last(), "reveal");
}

// ---- finishing and the panels' actions ----

TEST_F(ToonScreenTest, FinishGoesToTheEmailStepOnlyWhenItIsDue) {
  struct Case {
    const char* flags;
    bool signedIn, asked;
    S after;
  };
  // The e-mail step comes only with email_optin not switched off, the user signed in and not yet
  // asked; each other case ends at done.
  const Case cases[] = {{"{}", true, false, S::email},
                        {R"({"email_optin":false})", true, false, S::done},
                        {"{}", false, false, S::done},
                        {"{}", true, true, S::done}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    signedIn = c.signedIn;
    emailAsked = c.asked;
    show(S::protected_, {{"clientFlags.v1", QString(c.flags)}});
    firstFrame();
    screen->_finish();
    nav.time.advance(milliseconds(400));
    EXPECT_EQ(model->step(), c.after);
    delete screen.data();
  }
}

TEST_F(ToonScreenTest, AcceptingTheConsent) {
  show(S::consent);
  firstFrame();
  // A successful accept logs once, clears busy and sends ToonConsented, which leads to the first
  // slide.
  testing::awaitTask(screen->_accept());
  EXPECT_EQ(log, QStringList({"acceptConsent"}));
  EXPECT_FALSE(screen->busy());
  EXPECT_EQ(model->step(), S::slideVpn);
  delete screen.data();

  // A failing acceptance keeps the consent with its buttons back.
  acceptFails = true;
  show(S::consent);
  firstFrame();
  // The throw reaches the awaiting test, busy is cleared, and the step stays on consent.
  EXPECT_ANY_THROW(testing::awaitTask(screen->_accept()));
  EXPECT_FALSE(screen->busy());
  EXPECT_EQ(model->step(), S::consent);
  delete screen.data();

  // The sheet answering true accepts the same way.
  acceptFails = false;
  sheetAnswer = true;
  log.clear();
  show(S::consent);
  firstFrame();
  testing::awaitTask(screen->_openConsentDetails());
  // The sheet opens first and its true answer runs the same acceptance.
  EXPECT_EQ(log, QStringList({"sheet", "acceptConsent"}));
  EXPECT_EQ(model->step(), S::slideVpn);
}

TEST_F(ToonScreenTest, TheCountryStep) {
  signedIn = true;
  pickerAnswer = "DE";
  show(S::from, {}, std::nullopt);
  firstFrame();
  // No region, no checkup report and no account country give an empty current country, so the
  // picker opens with an empty code.
  EXPECT_EQ(screen->currentCountry(), "");
  testing::awaitTask(screen->_pickCountry());
  EXPECT_EQ(screen->chosenCountry(), std::optional<QString>("DE"));
  testing::awaitTask(screen->_countryChosen());
  // The picked DE is stored because onboardingCountry is on by default.
  EXPECT_EQ(log, QStringList({"picker()", "setCountry(DE)"}));
  EXPECT_EQ(model->step(), S::connect);
  EXPECT_TRUE(screen->connectWanted());
  delete screen.data();

  // Signed out: on to the sign-in step; with the country question off nothing is stored.
  signedIn = false;
  log.clear();
  // With onboarding_country off nothing is stored, and signed out the model goes to sign-in, which
  // shows the host's panel.
  show(S::from, {{"clientFlags.v1", QString(R"({"onboarding_country":false})")}});
  firstFrame();
  testing::awaitTask(screen->_countryChosen());
  EXPECT_TRUE(log.isEmpty());
  EXPECT_EQ(model->step(), S::signIn);
  EXPECT_FALSE(screen->connectWanted());
  EXPECT_TRUE(hasKey(screen, "fake-sign-in-panel"));
}

// ---- the layers ----

TEST_F(ToonScreenTest, TheClipOfEachStep) {
  struct Case {
    S step;
    ToonClip clip;
    const char* label;
  };
  // Clip and label per step under region RU: connect shares the shield clip and label with
  // consent, while connecting shows the shield clip with a label of its own.
  const Case cases[] = {
      {S::consent, ToonClip::shieldUp, "Moki raises a glowing shield"},
      {S::slideHub, ToonClip::hub, "Moki among cards with the app’s tools"},
      {S::slideSplit, ToonClip::world, "Moki at a globe with countries lighting up"},
      {S::slideWifi, ToonClip::levelWifi, "Moki warily eyes the Wi-Fi sign in a cafe"},
      {S::connect, ToonClip::shieldUp, "Moki raises a glowing shield"},
      {S::connecting, ToonClip::shieldUp, "A protective dome forms around Moki and his shield"},
      {S::protected_, ToonClip::protected_, "Moki relaxes under a protective dome"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(storedForm(c.step).toStdString());
    show(c.step, {}, "RU");
    EXPECT_EQ(ToonOnboardingScreen::clipFor(c.step), c.clip);
    EXPECT_EQ(screen->clipLabel(), QString::fromUtf8(c.label));
    EXPECT_EQ(screen->domeVisible(), c.step == S::connecting);
    delete screen.data();
  }
  // After the hub slide, RU's flow includes the split slide and DE's does not.
  show(S::slideHub, {}, "RU");
  EXPECT_EQ(screen->upcoming(), QList<ToonClip>({ToonClip::world}));
  delete screen.data();
  show(S::slideHub, {}, "DE");
  EXPECT_EQ(screen->upcoming(), QList<ToonClip>({ToonClip::levelWifi}));
}

TEST_F(ToonScreenTest, AWideWindowShowsTheBlurredPosterAPhoneNone) {
  show(S::consent);
  EXPECT_FALSE(screen->backdrop()->isVisible());
  // Phone width: the column takes all 390 and the backdrop is hidden. At 1200 wide the column caps
  // at 560 and is centred at (1200 − 560) / 2 = 320.
  EXPECT_EQ(screen->column()->width(), 390);
  nav.navigator.resize(1200, 800);
  screen->setGeometry(nav.navigator.rect());
  settle();
  EXPECT_TRUE(screen->backdrop()->isVisible());
  EXPECT_EQ(screen->column()->width(), 560);
  EXPECT_EQ(screen->column()->x(), 320);
}

TEST_F(ToonScreenTest, TheClipEasesToANewStepsHeightAndGrowsWhileLeaving) {
  nav.navigator.resize(390, 640);  // short enough for the slides' texts to take clip room
  for (bool reduced : {false, true}) {
    SCOPED_TRACE(reduced ? "reduced motion" : "motion");
    PlatformLook::reducedMotion().setValue(reduced);
    testing::AnimationClock clock(nav.time);
    show(S::slideWifi);
    firstFrame();
    const double onSlide = screen->clipHeightShown();
    EXPECT_NEAR(onSlide, screen->metrics().clipHeight(), 0.5);
    model->send(ToonNext{});
    ASSERT_EQ(model->step(), S::from);
    const double onPanel = screen->metrics().clipHeight();
    ASSERT_GT(std::abs(onPanel - onSlide), 5.0) << "the two steps must differ for this check";
    if (!reduced) {
      EXPECT_NEAR(screen->clipHeightShown(), onSlide, 0.5) << "it eases from where it was";
      // At 210 ms of the 420 ms ease the height is already past halfway, as an ease-out gives; 220
      // ms more ends it.
      clock.advance(milliseconds(210), milliseconds(10));
      const double half = screen->clipHeightShown();
      EXPECT_GT(std::abs(half - onSlide), 0.5 * std::abs(onPanel - onSlide)) << "ease-out: past half at half time";
      EXPECT_GT(std::abs(onPanel - half), 0.5);
      clock.advance(milliseconds(220), milliseconds(10));
    }
    EXPECT_NEAR(screen->clipHeightShown(), onPanel, 0.5);
    EXPECT_EQ(screen->clipStage()->height(), qRound(onPanel));

    // Leaving: 1.05 about the top centre over 380 ms; none with reduced motion.
    screen->_leave(ToonLater{});
    clock.advance(milliseconds(380), milliseconds(10));
    const double zoom = reduced ? 1.0 : 1.05;
    EXPECT_NEAR(screen->clipZoom(), zoom, 1e-6);
    const QRect stage = screen->clipStage()->geometry();
    // Grown about the top centre: width 390 × 1.05 rounds to 410, the top stays at 0 and the
    // centre stays near x 195.
    EXPECT_EQ(stage.width(), qRound(390 * zoom));
    EXPECT_EQ(stage.height(), qRound(onPanel * zoom));
    EXPECT_EQ(stage.y(), 0);
    EXPECT_NEAR(stage.center().x(), 195, 1) << "centred on the column";
    delete screen.data();
  }
}

TEST_F(ToonScreenTest, TheAcornAndTheScrimStandWhereTheyShould) {
  show(S::slideVpn);
  firstFrame();
  // On a 390 × 300 clip with the phone's k, acornSpot gives 209.04, 99.28.
  const QPointF spot = ToonOnboardingScreen::acornSpot(QSizeF(390, 300), ToonMetrics(QSizeF(390, 844)).k());
  EXPECT_NEAR(spot.x(), 209.04, 0.01);
  EXPECT_NEAR(spot.y(), 99.28, 0.01);
  const ToonMetrics m = screen->metrics();
  ASSERT_TRUE(hasKey(screen, "toon-acorn-1"));
  // The scrim is min(200 k, 0.35 × clip height) tall, rounded.
  EXPECT_EQ(screen->scrim()->height(), qRound(std::min(200 * m.k(), 0.35 * m.clipHeight())));
}

// The column's layers bottom to top: the gags pass behind the content (the
// slide texts, a panel), above the clip and its fade.
void expectGagsBelowTheContent(ToonOnboardingScreen* screen) {
  QWidget* column = findByKey<QWidget>(screen, "toon-column");
  ASSERT_NE(column, nullptr);
  QStringList stack;  // the column's children, bottom to top
  // A widget's children list follows its stacking order, bottom first, so list positions compare
  // layers.
  for (QObject* child : column->children()) {
    if (child->isWidgetType()) stack << child->objectName();
  }
  const int gags = stack.indexOf("toon-gags");
  // Whichever content layer exists, the slides or the panel.
  const int content = std::max(stack.indexOf("toon-slides"), stack.indexOf("toon-panel"));
  ASSERT_GE(gags, 0);
  ASSERT_GE(content, 0);
  EXPECT_LT(gags, content);
  EXPECT_GT(gags, stack.indexOf("toon-clip"));
}

TEST_F(ToonScreenTest, TheGagsLieBelowTheSlides) {
  show(S::slideVpn);
  firstFrame();
  // On a slide step the content layer is the slide layer.
  expectGagsBelowTheContent(screen);
}

TEST_F(ToonScreenTest, TheGagsLieBelowThePanel) {
  show(S::protected_);
  firstFrame();
  // On a panel step the content layer is the panel.
  expectGagsBelowTheContent(screen);
}

}  // namespace
}  // namespace ostrel::ui
