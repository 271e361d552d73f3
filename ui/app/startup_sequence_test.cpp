// The start-up sequence over fake operations: the local steps, the bootstrap
// root with its retry view, what starts after the first application frame,
// the external services and the entry.

#include "ui/app/startup_sequence.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPushButton>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/foundation/app_routing.h"
#include "ui/foundation/debug_log.h"
#include "ui/foundation/navigator_interfaces.h"
#include "ui/foundation/pending_result.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/links/deep_link_service.h"
#include "ui/links/recovery_handler.h"
#include "ui/theme/bootstrap_frame.h"

namespace ostrel::ui {
namespace {

// Frames that end only when the test says so.
class ManualFrames final : public FrameScheduler {
 public:
  // Records each callback instead of running it, so the test decides when a frame ends.
  bool inBuildPhase() const override { return false; }
  void addPostFrameCallback(std::function<void()> callback) override {
    // Lets a test observe the exact moment of each request, for example the first one made by a
    // root's constructor.
    if (onAdd) onAdd();
    pending.push_back(std::move(callback));
  }
  std::function<void()> onAdd;
  void scheduleFrame() override {}
  void endFrame() {
    // The callbacks are moved out before any runs, so a callback added during this frame waits for
    // the next endFrame. runBootstrap relies on this for its after-frame registration.
    auto now = std::move(pending);
    pending.clear();
    for (auto& callback : now) callback();
  }
  std::vector<std::function<void()>> pending;
};

// Records every call; a step can be held open, made to fail, or both.
struct Fakes {
  // Each step adds its name on starting and "end name" on success, so order checks can compare
  // starts with ends.
  std::vector<std::string> calls;
  // A held step waits on its PendingResult until the test calls complete(). A failing step throws
  // its message after any hold, so it never records an end.
  std::map<std::string, PendingResult<void>> held;
  std::map<std::string, std::string> failing;
  std::vector<std::string> debugLines;

  // Wraps runStep so that the same name serves for recording, holding and failing.
  PetStartupSteps::Step step(const std::string& name) {
    return [this, name]() -> QCoro::Task<void> { return runStep(this, name); };
  }
  static QCoro::Task<void> runStep(Fakes* self, std::string name) {
    self->calls.push_back(name);
    if (auto found = self->held.find(name); found != self->held.end()) {
      auto wait = found->second.result();
      co_await wait;
    }
    if (auto found = self->failing.find(name); found != self->failing.end()) throw std::runtime_error(found->second);
    self->calls.push_back("end " + name);
  }
  // Holds the same record-and-fail behaviour for plain calls, which cannot be held.
  std::function<void()> call(const std::string& name) {
    return [this, name] {
      calls.push_back(name);
      if (auto found = failing.find(name); found != failing.end()) throw std::runtime_error(found->second);
    };
  }
  int count(const std::string& name) const { return static_cast<int>(std::count(calls.begin(), calls.end(), name)); }
  bool called(const std::string& name) const { return count(name) > 0; }
  // A name never called gets the size of calls, a position after every recorded one.
  int position(const std::string& name) const {
    return static_cast<int>(std::find(calls.begin(), calls.end(), name) - calls.begin());
  }
};

// Nine names, not ten. The prefetch starts only after tvPlatformInit ends and the tenth slot ends
// at once, so these are exactly the calls made immediately.
const std::vector<std::string> kNamedLocalSteps = {"initVersion",    "accountInit",     "settingsInit",       "ruAppPresetInit",
                                            "petStreakInit",  "consentInit",     "tvPlatformInit",     "toonOnboardingInit",
                                            "clientFlagsInit"};

// Recovery collaborators that end a link at once: nobody is signed in.
class NoRedeemer final : public RecoveryRedeemer {
 public:
  QCoro::Task<RecoveryRedeemResult> redeem(QString, RecoveryPayload) override { co_return RecoveryRedeemResult{}; }
};
class SignedOut final : public RecoverySessionStore {
 public:
  QString currentToken() override { return {}; }
  QCoro::Task<void> saveBundle(QString, QStringList) override { co_return; }
};
class NoVpn final : public RecoveryVpnRuntime {
 public:
  QCoro::Task<bool> isRunning() override { co_return false; }
  QCoro::Task<void> reload(QString, QStringList) override { co_return; }
};

class MainPetTest : public testing::QtAppTest {
 protected:
  void SetUp() override {
    // The after-frame flag is process-wide, so every test starts with it cleared.
    _resetAfterAppFrameForTests();
    // Routes debugLog into debugLines so that tests can compare the exact logged text.
    previousSink = setDebugLogSink([this](const QString& line) { fakes.debugLines.push_back(line.toStdString()); });
    previousOnboarding = AppRouting::onboarding;
    auto& s = *steps;
    // Records the joined arguments, then runs as the step "initWindow", so failing["initWindow"]
    // makes the window init throw.
    s.initWindow = [this](QStringList arguments) -> QCoro::Task<void> {
      fakes.calls.push_back("initWindow " + arguments.join(' ').toStdString());
      return Fakes::runStep(&fakes, "initWindow");
    };
    s.signInScreen = [](QWidget* parent) { return new QWidget(parent); };
    s.makeRecoveryHandler = [this] {
      fakes.calls.push_back("makeRecoveryHandler");
      return std::make_unique<RecoveryHandler>(std::make_shared<NoRedeemer>(), std::make_shared<SignedOut>(),
                                               std::make_shared<NoVpn>());
    };
    s.initVersion = fakes.step("initVersion");
    s.accountInit = fakes.step("accountInit");
    s.settingsInit = fakes.step("settingsInit");
    s.ruAppPresetInit = fakes.step("ruAppPresetInit");
    s.petStreakInit = fakes.step("petStreakInit");
    s.consentInit = fakes.step("consentInit");
    s.tvPlatformInit = fakes.step("tvPlatformInit");
    s.uiRolloutPrefetch = fakes.step("prefetch");
    s.toonOnboardingInit = fakes.step("toonOnboardingInit");
    s.clientFlagsInit = fakes.step("clientFlagsInit");
    s.initDeviceId = fakes.step("initDeviceId");
    s.finishInterrupted = fakes.step("finishInterrupted");
    s.uiRolloutBootstrap = fakes.step("bootstrap");
    s.isTv = [] { return false; };
    // Names its root "app-root" so that tests can tell the application root from the loading and
    // retry views.
    s.buildApp = [this](QWidget* parent) {
      fakes.calls.push_back("buildApp");
      auto* app = new QWidget(parent);
      app->setObjectName(QStringLiteral("app-root"));
      return app;
    };
    s.buildTvApp = [this](QWidget* parent) {
      fakes.calls.push_back("buildTvApp");
      return new QWidget(parent);
    };
    s.initTray = fakes.step("initTray");
    s.hookUpdaterExit = fakes.call("hookUpdaterExit");
    s.startUpdater = fakes.call("startUpdater");
    s.recoveryRefresh = fakes.step("recoveryRefresh");
    s.dropUnusedWarmUp = fakes.call("dropUnusedWarmUp");
    // Returns the fixture's referrer, which each case sets beforehand.
    s.captureReferrer = [this]() -> QCoro::Task<std::optional<Json>> {
      fakes.calls.push_back("captureReferrer");
      co_return referrer;
    };
    s.deepLinkInit = fakes.step("deepLinkInit");
    s.consumePendingLinks = fakes.call("consumePending");
    s.startShareSniff = fakes.call("shareSniff");
    s.firebaseInit = fakes.step("firebaseInit");
    s.reportPendingExits = fakes.step("reportPending");
    s.analyticsInit = fakes.step("analyticsInit");
    s.sendPendingComplete = fakes.step("sendPendingComplete");
    s.logExposure = fakes.step("logExposure");
    s.syncBackend = fakes.step("syncBackend");
    s.logEvent = [this](QString name, Json properties) -> QCoro::Task<void> {
      fakes.calls.push_back("log " + name.toStdString() + " " + properties.dump());
      co_return;
    };
    s.tenjinInitAtLaunch = fakes.step("tenjin");
    s.appOpen = fakes.step("appOpen");
    s.frames = &frames;
  }
  // Restores every global the tests touch: the log sink, the route, both flags of the start-up and
  // the recovery hook.
  void TearDown() override {
    setDebugLogSink(previousSink);
    AppRouting::onboarding = previousOnboarding;
    _resetAfterAppFrameForTests();
    _resetRecoveryHandlerForTests();
    DeepLinkService::onRecovery = nullptr;
  }

  // Five passes let queued coroutine resumptions and deleteLater calls run before the next check.
  void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  QPushButton* retryButton(QWidget* root) {
    return root->findChild<QPushButton*>(QStringLiteral("pet-bootstrap-retry"));
  }
  // Recognises the loading frame by its object name.
  bool showsLoading(PetBootstrapApp& root) {
    return root.content() != nullptr && root.content()->objectName() == QStringLiteral("pet-bootstrap-loading");
  }

  Fakes fakes;
  ManualFrames frames;
  std::shared_ptr<PetStartupSteps> steps = std::make_shared<PetStartupSteps>();
  std::optional<Json> referrer;
  DebugLogSink previousSink;
  std::function<QWidget*(QWidget*)> previousOnboarding;
};

TEST_F(MainPetTest, TheTenLocalStepsStartInOrderAndTheFirstFailureInTimeWinsAfterAllEnded) {
  // Holds all nine named steps open, so none can end before the test releases it.
  for (const auto& name : kNamedLocalSteps) fakes.held[name] = {};
  fakes.failing["accountInit"] = "second";
  fakes.failing["petStreakInit"] = "fifth";
  bool ended = false;
  std::string failure;
  auto body = [&]() -> QCoro::Task<void> {
    try {
      co_await _initializeLocalState(steps);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    ended = true;
  };
  // QCoro tasks start running at once, so by the next line all ten slots have already been
  // started.
  auto running = body();
  // Each began without waiting for another; the prefetch waits for the form factor.
  EXPECT_EQ(fakes.calls, kNamedLocalSteps);
  // petStreakInit ends first, so its failure is the earliest in time even though accountInit
  // started earlier. The expected message is therefore "fifth", not "second".
  fakes.held["petStreakInit"].complete();
  fakes.held["accountInit"].complete();
  for (const auto& name : kNamedLocalSteps) {
    if (name == "clientFlagsInit") continue;
    // Releasing tvPlatformInit lets the prefetch start; the prefetch is not held and ends at once.
    fakes.held[name].complete();
  }
  EXPECT_LT(fakes.position("end tvPlatformInit"), fakes.position("prefetch"));
  EXPECT_FALSE(ended) << "the last step is still running";
  fakes.held["clientFlagsInit"].complete();
  settle();
  ASSERT_TRUE(ended);
  EXPECT_EQ(failure, "fifth");
  // A failed load stops before the three steps that run in sequence.
  for (const char* after : {"initDeviceId", "finishInterrupted", "bootstrap"}) EXPECT_FALSE(fakes.called(after)) << after;
}

TEST_F(MainPetTest, OnSuccessTheDeviceIdentityTheRepairAndTheRolloutFollowTheTen) {
  // Only the last of the ten is held, and the other nine end at once.
  fakes.held["clientFlagsInit"] = {};
  bool ended = false;
  auto body = [&]() -> QCoro::Task<void> {
    co_await _initializeLocalState(steps);
    ended = true;
  };
  auto running = body();
  EXPECT_FALSE(fakes.called("initDeviceId")) << "waits for all ten";
  fakes.held["clientFlagsInit"].complete();
  settle();
  ASSERT_TRUE(ended);
  const int last = fakes.position("end clientFlagsInit");
  EXPECT_LT(last, fakes.position("initDeviceId"));
  EXPECT_LT(fakes.position("end initDeviceId"), fakes.position("finishInterrupted"));
  EXPECT_LT(fakes.position("end finishInterrupted"), fakes.position("bootstrap"));
}

TEST_F(MainPetTest, AFailedLoadShowsTheRetryViewAndRetryRunsOnceUntilTheRootShows) {
  fakes.held["settingsInit"] = {};
  fakes.failing["settingsInit"] = "preferences cannot be opened";
  PetBootstrapApp root(steps);
  EXPECT_TRUE(showsLoading(root)) << "the loading frame before the first frame";
  // The constructor only registers a callback for the end of the frame.
  EXPECT_FALSE(fakes.called("initVersion")) << "the run waits for the end of the first frame";
  frames.endFrame();
  EXPECT_TRUE(root._loading);
  EXPECT_TRUE(showsLoading(root)) << "the loading frame while the run lasts";
  fakes.held["settingsInit"].complete();
  settle();
  QPushButton* retry = retryButton(&root);
  ASSERT_NE(retry, nullptr);
  EXPECT_EQ(retry->text(), QStringLiteral("Retry"));
  // The log line is the context, a colon, then the exception's message.
  EXPECT_EQ(fakes.debugLines,
            std::vector<std::string>{"while loading local application state: preferences cannot be opened"});
  EXPECT_FALSE(fakes.called("buildApp")) << "the gate is never built";
  EXPECT_FALSE(root._loading);
  EXPECT_TRUE(root._loadError);

  // Two quick presses start one run.
  fakes.failing.clear();
  // The step is held again, so the retry run is still loading when the second press lands.
  fakes.held["settingsInit"] = {};
  retry->click();
  // The second press finds _loading set, so initVersion counts 2: the first run plus one retry.
  retry->click();
  EXPECT_EQ(fakes.count("initVersion"), 2);
  EXPECT_TRUE(showsLoading(root));
  EXPECT_FALSE(root._loadError);
  fakes.held["settingsInit"].complete();
  settle();
  EXPECT_TRUE(root._ready);
  EXPECT_EQ(fakes.count("buildApp"), 1);
  ASSERT_NE(root.content(), nullptr);
  EXPECT_EQ(root.content()->objectName(), QStringLiteral("app-root"));
  // With _ready set, _bootstrap returns at once.
  root._bootstrap();
  EXPECT_EQ(fakes.count("initVersion"), 2) << "ready is final";
}

// The application's root is shown as it replaces the loading frame, not on a
// call queued for later, so the next frame draws it and what waits for that
// frame (the tray, the updater) comes after the first picture of the app.
TEST_F(MainPetTest, TheBuiltRootIsShownAtOnceForTheNextFrame) {
  PetBootstrapApp root(steps);
  root.resize(200, 200);
  // The root is visible, so replaceContent shows the next content at once.
  root.show();
  fakes.held["settingsInit"] = {};
  frames.endFrame();
  settle();
  ASSERT_FALSE(root._ready);
  fakes.held["settingsInit"].complete();
  // No settle is run here: the load's resumption happens within complete(), so the application
  // root must already be in place and visible.
  ASSERT_TRUE(root._ready);
  ASSERT_NE(root.content(), nullptr);
  EXPECT_TRUE(root.content()->isVisible());
}

// The retry button is a pill: its corners show the page, its middle the fill
// (a radius over half the height would make Qt draw a square block).
TEST_F(MainPetTest, TheRetryButtonHasRoundedEnds) {
  PetBootstrapFailure failure([] {});
  failure.resize(420, 720);
  failure.show();
  QCoreApplication::processEvents();
  auto* retry = failure.findChild<QPushButton*>(QStringLiteral("pet-bootstrap-retry"));
  ASSERT_NE(retry, nullptr);
  const QImage image = failure.grab().toImage();
  const QRect r = retry->geometry();
  // For a height over 20, the radius is min(20, h/2). The points checked below then fall on the
  // straight edge and inside the rounded end, while the corners stay outside the arc.
  ASSERT_GT(r.height(), 20);
  for (const QPoint corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
    EXPECT_EQ(image.pixel(corner), PetBootstrapFrame::kPageColor) << corner.x() << "," << corner.y();
  // The x offset of half the height is at least the radius, so this point lies on the straight top
  // edge.
  EXPECT_EQ(image.pixel(r.left() + r.height() / 2, r.top() + 2), PetBootstrapFrame::kIndicatorColor);
  EXPECT_EQ(image.pixel(r.left() + 3, r.center().y()), PetBootstrapFrame::kIndicatorColor);
}

TEST_F(MainPetTest, TheTvFlagChoosesTheTvSignInRouteAndTheTvRoot) {
  for (const bool tv : {false, true}) {
    SCOPED_TRACE(tv ? "tv" : "desktop");
    fakes.calls.clear();
    // Each pass needs a fresh flag, because the after-frame work would otherwise start only in the
    // first pass.
    _resetAfterAppFrameForTests();
    AppRouting::onboarding = [this](QWidget*) -> QWidget* {
      fakes.calls.push_back("signIn");
      return nullptr;
    };
    steps->isTv = [tv] { return tv; };
    steps->tvLoginScreen = [this](QWidget*) -> QWidget* {
      fakes.calls.push_back("tvLogin");
      return nullptr;
    };
    PetBootstrapApp root(steps);
    frames.endFrame();
    settle();
    ASSERT_TRUE(root._ready);
    AppRouting::onboarding(nullptr);
    EXPECT_EQ(fakes.called("tvLogin"), tv);
    EXPECT_EQ(fakes.called("buildTvApp"), tv);
    EXPECT_EQ(fakes.called("buildApp"), !tv);
  }
}

TEST_F(MainPetTest, ARunThatFailsAfterTheRootWentStillReportsButChangesNothing) {
  fakes.held["consentInit"] = {};
  fakes.failing["consentInit"] = "store gone";
  auto* root = new PetBootstrapApp(steps);
  frames.endFrame();
  // The root is deleted while consentInit is still held. The run must then log through its check
  // of the QPointer without touching the deleted root.
  delete root;
  fakes.held["consentInit"].complete();
  settle();
  EXPECT_EQ(fakes.debugLines, std::vector<std::string>{"while loading local application state: store gone"});
}

TEST_F(MainPetTest, AfterTheFirstAppFrameTheTrayUpdaterRefreshAndServicesStartOnce) {
  PetBootstrapApp root(steps);
  frames.endFrame();
  settle();
  ASSERT_TRUE(root._ready);
  // The after-frame callback is registered only once the root is ready, so it runs at the end of
  // the next frame.
  EXPECT_FALSE(fakes.called("initTray")) << "waits for the end of the next frame";
  // initTray is held, yet everything after it starts, because runDetached does not await it.
  fakes.held["initTray"] = {};  // not awaited: the rest goes on
  frames.endFrame();
  EXPECT_TRUE(root._afterFrameStarted);
  // captureReferrer stands in for the external services; it is their first call.
  for (const char* name : {"initTray", "hookUpdaterExit", "startUpdater", "recoveryRefresh", "dropUnusedWarmUp", "captureReferrer"}) {
    EXPECT_EQ(fakes.count(name), 1) << name;
  }
  EXPECT_LT(fakes.position("initTray"), fakes.position("hookUpdaterExit"));
  EXPECT_LT(fakes.position("hookUpdaterExit"), fakes.position("startUpdater"));
  EXPECT_LT(fakes.position("startUpdater"), fakes.position("recoveryRefresh"));
  EXPECT_LT(fakes.position("recoveryRefresh"), fakes.position("captureReferrer"));
  fakes.held["initTray"].complete();
  settle();

  // A later frame, or another root of the same process, starts none again.
  frames.endFrame();
  PetBootstrapApp second(steps);
  frames.endFrame();
  frames.endFrame();
  settle();
  EXPECT_EQ(fakes.count("initTray"), 1);
  EXPECT_EQ(fakes.count("startUpdater"), 1);
  EXPECT_EQ(fakes.count("dropUnusedWarmUp"), 1);
  // appOpen ran once during the first start, since nothing before it was held.
  EXPECT_EQ(fakes.count("appOpen"), 1);
}

TEST_F(MainPetTest, ExternalServicesSkipFailingStepsSilentlyAndAlwaysLogAppOpenLast) {
  struct Case {
    const char* name;
    std::vector<std::string> failing;
    std::optional<Json> referrer;
  };
  const std::vector<Case> cases = {
      {"all well, no referrer", {}, std::nullopt},
      {"every step fails", {"deepLinkInit", "firebaseInit", "analyticsInit", "tenjin", "logExposure", "shareSniff",
                            "reportPending", "sendPendingComplete"},
       Json{{"found", "1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes.calls.clear();
    fakes.debugLines.clear();
    fakes.failing.clear();
    for (const auto& name : c.failing) fakes.failing[name] = name + " failed";
    referrer = c.referrer;
    // syncBackend is held, yet the external services still end, because the exposure chain is
    // detached.
    fakes.held["syncBackend"] = {};  // the rollout chain holds up nothing
    testing::awaitTask(_initializeExternalServices(steps));
    const std::vector<std::string> order = {"captureReferrer", "deepLinkInit", "shareSniff",   "firebaseInit",
                                            "reportPending",   "analyticsInit", "sendPendingComplete",
                                            "logExposure",     "tenjin",        "appOpen"};
    for (std::size_t i = 1; i < order.size(); ++i) {
      EXPECT_LT(fakes.position(order[i - 1]), fakes.position(order[i])) << order[i - 1] << " before " << order[i];
    }
    EXPECT_LT(fakes.position("logExposure"), fakes.position("syncBackend"));
    EXPECT_FALSE(fakes.called("end syncBackend"));
    // Even with syncBackend still pending, the last recorded call is the end of appOpen.
    EXPECT_EQ(fakes.calls.back(), "end appOpen");
    // consumePending is skipped only because deepLinkInit failed in that case.
    EXPECT_EQ(fakes.called("consumePending"), c.failing.empty()) << "only after a successful init";
    EXPECT_EQ(fakes.called("log referral_install_referrer {\"found\":\"1\"}"), c.referrer.has_value());
    // Failures here are swallowed without logging anything.
    EXPECT_TRUE(fakes.debugLines.empty());
    // Releasing the hold lets the detached chain finish before the next case starts.
    fakes.held["syncBackend"].complete();
    settle();
  }
}

TEST_F(MainPetTest, TheEntryLogsAFailedWindowAndInstallsItsHooksBeforeTheRootShows) {
  fakes.failing["initWindow"] = "no window manager";
  AppRouting::onboarding = nullptr;
  QWidget view;
  DeepLinkService::onRecovery = nullptr;
  bool hooksBeforeRoot = false;
  // The root asks for its first frame as it is made: the first request tells.
  bool asked = false;
  // The first request comes from PetBootstrapApp's constructor, which is the moment the hooks must
  // already be set.
  frames.onAdd = [&] {
    if (std::exchange(asked, true)) return;
    hooksBeforeRoot = AppRouting::onboarding != nullptr && DeepLinkService::onRecovery != nullptr;
  };
  testing::awaitTask(petMain(&view, {QStringLiteral("--autostart")}, steps));
  EXPECT_TRUE(fakes.called("initWindow --autostart"));
  // The window failure is logged, and the start-up goes on to show the root.
  EXPECT_EQ(fakes.debugLines, std::vector<std::string>{"desktop window init failed: no window manager"});
  EXPECT_TRUE(hooksBeforeRoot);
  auto* root = view.findChild<PetBootstrapApp*>();
  ASSERT_NE(root, nullptr) << "the bootstrap root still shows";
  EXPECT_TRUE(showsLoading(*root));

  // Two recovery links: one handler, which handled both.
  testing::awaitTask(DeepLinkService::onRecovery(RecoveryPayload{}));
  testing::awaitTask(DeepLinkService::onRecovery(RecoveryPayload{}));
  EXPECT_EQ(fakes.count("makeRecoveryHandler"), 1);
  // Both links went to the single handler made by the first one, and the test expects its
  // generation to read 2.
  EXPECT_EQ(_recoveryHandler(*steps).generation(), 2);
}

}  // namespace
}  // namespace ostrel::ui
