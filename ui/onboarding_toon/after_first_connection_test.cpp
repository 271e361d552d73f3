/*
 * Tests the once-per-installation run that follows the cartoon onboarding's end. It covers how
 * connections are debounced against virtual time, which prompts each flag and consent state lets
 * through, a home page deleted during the wait, and the cases where nothing is scheduled. The
 * fixture stores a finished onboarding step in a fake preferences backend and forces the cartoon
 * onboarding as the chosen kind. It replaces every neighbour with fakes that append to `shown`, so
 * each test asserts on that list and on the stored first-connection flag.
 */
#include "ui/onboarding_toon/after_first_connection.h"

#include <gtest/gtest.h>

#include "platform/prefs/fake_backend.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/onboarding_toon/toon_onboarding.h"
#include "ui/pet/notification_permission_request.h"

namespace ostrel::ui {
namespace {

using std::chrono::milliseconds;

class AfterFirstConnectionTest : public testing::QtAppTest {
 protected:
  // resetForTests runs first so the neighbours are back in production form before the fakes below
  // overwrite them; the table-driven test calls SetUp again for each row and relies on this reset.
  void SetUp() override {
    ToonAfterFirstConnection::resetForTests();
    NotificationPermissionRequest::resetForTests();
    // The stored step "toon_done" makes ToonOnboarding::init read a finished onboarding, which a
    // run needs before it can be scheduled.
    backend = std::make_shared<platform::prefs::FakeBackend>(
        platform::prefs::Values{{"onboarding.toon.step", QString("toon_done")}});
    Preferences::useBackend(backend);
    ToonOnboarding::resetForTests();
    testing::awaitTask(ToonOnboarding::init());
    OnboardingChoice::overrideForTests(OnboardingKind::toon);

    auto& n = ToonAfterFirstConnection::neighbours();
    n.time = &time;
    n.loggedIn = [this] { return signedIn; };
    n.pushAsked = [] { return false; };
    n.emailOptinAsked = [] { return false; };
    // Records whether the first-connection flag is already in the backend when the pre-prompt
    // shows, so "push:1" proves the flag is written before the first prompt.
    n.pushPreprompt = [this](QWidget*) -> QCoro::Task<void> {
      shown.push_back("push:" + std::to_string(firstConnectionDoneStored()));
      co_return;
    };
    n.emailOptin = [this](QWidget*) -> QCoro::Task<void> {
      shown.push_back("email");
      co_return;
    };
    // A copy: g++ 12 moves a member named in co_return.
    NotificationPermissionRequest::statusImpl = [this]() -> QCoro::Task<QString> { co_return QString(status); };
  }
  void TearDown() override {
    ToonAfterFirstConnection::resetForTests();
    NotificationPermissionRequest::resetForTests();
    ToonOnboarding::resetForTests();
    OnboardingChoice::overrideForTests(std::nullopt);
  }
  // Checks the backend's stored values directly for the key, whatever its value.
  bool firstConnectionDoneStored() {
    const auto stored = backend->Stored();
    return stored.contains("onboarding.toon.firstConnectionDone");
  }
  // Five passes of the event loop give coroutines resumed by the virtual clock a chance to run to
  // their end.
  void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  VirtualTime time;
  std::shared_ptr<platform::prefs::FakeBackend> backend;
  bool signedIn = true;
  QString status = "denied";
  std::vector<std::string> shown;
};

// The second connection at 800 ms joins the pending wait rather than restarting it. Nothing shows
// at 1599 ms, and a single run starts at 1600 ms counted from the first connection.
TEST_F(AfterFirstConnectionTest, TwoConnectionsWithin1600MsMakeOneRunThatMarksItselfFirst) {
  QWidget home;
  ToonAfterFirstConnection::onHomeConnected(&home);
  time.advance(milliseconds(800));
  ToonAfterFirstConnection::onHomeConnected(&home);
  EXPECT_TRUE(ToonAfterFirstConnection::pending());
  time.advance(milliseconds(799));
  EXPECT_TRUE(shown.empty());
  time.advance(milliseconds(1));
  ASSERT_TRUE(testing::runLoopUntil([&] { return shown.size() == 2; }));
  // The flag was stored before the first prompt showed.
  EXPECT_EQ(shown, (std::vector<std::string>{"push:1", "email"}));
  EXPECT_TRUE(ToonOnboarding::firstConnectionDone());
  // Never again.
  ToonAfterFirstConnection::onHomeConnected(&home);
  // After the run, a connection schedules nothing and leaves no wake-up on the virtual clock.
  EXPECT_FALSE(ToonAfterFirstConnection::pending());
  EXPECT_EQ(time.pendingWakeUps(), 0);
}

// Each run is awaited directly, with no delay, and every row ends with the first connection marked
// done whatever was shown.
TEST_F(AfterFirstConnectionTest, WhatTheRunShows) {
  struct Case {
    const char* name;
    bool signedIn;
    const char* status;
    bool requestedThisRun;
    ClientFlags flags;
    std::vector<std::string> shown;
  };
  ClientFlags noPush, noEmail;
  noPush.pushPreprompt = false;
  noEmail.emailOptin = false;
  // The row's status replaces what the permission request reports; "granted", a request already
  // made this run, "permanentlyDenied" and the push flag off each drop the pre-prompt, while
  // signing out drops both prompts.
  const Case cases[] = {
      {"signed out", false, "denied", false, {}, {}},
      {"granted: no pre-prompt", true, "granted", false, {}, {"email"}},
      {"asked by the system already", true, "denied", true, {}, {"email"}},
      {"permanently denied", true, "permanentlyDenied", false, {}, {"email"}},
      {"push flag off", true, "denied", false, noPush, {"email"}},
      {"e-mail flag off", true, "denied", false, noEmail, {"push:1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp again for each row gives a fresh backend, an unfinished first connection and reset
    // permission state; signedIn is not touched by SetUp, so the row sets it next.
    SetUp();
    signedIn = c.signedIn;
    status = c.status;
    // Set after SetUp, because SetUp resets NotificationPermissionRequest.
    NotificationPermissionRequest::requestedThisRun = c.requestedThisRun;
    shown.clear();
    QWidget home;
    testing::awaitTask(ToonAfterFirstConnection::run(&home, c.flags));
    EXPECT_EQ(shown, c.shown);
    EXPECT_TRUE(ToonOnboarding::firstConnectionDone());  // counts as done either way
    EXPECT_FALSE(ToonAfterFirstConnection::running());
  }
}

// Deleting the home page before the delay ends makes the run show nothing and store nothing, so a
// later connection is scheduled again.
TEST_F(AfterFirstConnectionTest, AHomePageGoneDuringTheWaitShowsNothingAndMarksNothing) {
  auto* home = new QWidget;
  ToonAfterFirstConnection::onHomeConnected(home);
  delete home;
  time.advance(kAfterFirstConnectionDelay);
  settle();
  EXPECT_TRUE(shown.empty());
  EXPECT_FALSE(ToonOnboarding::firstConnectionDone());
  // The next connection schedules again.
  QWidget again;
  ToonAfterFirstConnection::onHomeConnected(&again);
  EXPECT_TRUE(ToonAfterFirstConnection::pending());
}

// While the onboarding covers the home page nothing becomes pending, and with the onboarding
// choice cleared, repeated connections leave no wake-up either.
TEST_F(AfterFirstConnectionTest, NothingWhileCoveringOrUnfinished) {
  QWidget home;
  ToonOnboarding::covering().setValue(true);
  ToonAfterFirstConnection::onHomeConnected(&home);
  EXPECT_FALSE(ToonAfterFirstConnection::pending());
  ToonOnboarding::covering().setValue(false);
  // This build: the cartoon onboarding is never chosen, so it never finishes.
  OnboardingChoice::overrideForTests(std::nullopt);
  for (int i = 0; i < 5; ++i) ToonAfterFirstConnection::onHomeConnected(&home);
  EXPECT_EQ(time.pendingWakeUps(), 0);
}

// The only row that plans the e-mail step has the flag on, the user signed in and the opt-in not
// yet asked; every other row breaks at least one of these.
TEST(AfterFirstConnectionPlanTest, TheEmailStepFollowsOnlyWithItsFlag) {
  ClientFlags off;
  off.emailOptin = false;
  struct Case {
    bool asked;
    ClientFlags flags;
    bool signedIn;
    bool plan;
  };
  for (const Case c : {Case{false, {}, true, true}, Case{true, {}, true, false}, Case{false, {}, false, false},
                       Case{false, off, true, false}, Case{true, off, false, false}}) {
    EXPECT_EQ(AfterFirstConnection::onboardingPlan(c.asked, c.flags, c.signedIn), c.plan);
  }
}

}  // namespace
}  // namespace ostrel::ui
