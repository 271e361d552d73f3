/*
 * Tests ClientFlagsCenter through its shared instance, reset around each test onto the fixture's
 * virtual time, a fresh fake preferences backend and the loopback API servers. asked counts flag
 * requests on both the primary and the fallback server. The tests cover loading from the store,
 * the 600 s interval, answers without flags, equal flags, the in-flight guard, fetches that throw,
 * the rollout receiver and a wall clock set back.
 */
#include "ui/client_flags/client_flags_center.h"

#include <gtest/gtest.h>

#include "platform/prefs/fake_backend.h"
#include "ui/api/testing/api_loopback_fixture.h"
#include "ui/foundation/testing/run_loop_until.h"

namespace ostrel::ui {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr char kPath[] = "/api/client-flags";

// The center over the loopback backend on the test's virtual time, whose
// monotonic reading advance moves and setNow does not.
class ClientFlagsCenterTest : public testing::ApiLoopbackTest {
 protected:
  void SetUp() override {
    ApiLoopbackTest::SetUp();
    backend = std::make_shared<platform::prefs::FakeBackend>();
    Preferences::useBackend(backend);
    // With no fetch given, the center uses ApiClient::clientFlags, so its refreshes reach the
    // loopback servers.
    center.resetForTests(&time);
  }
  void TearDown() override {
    // Switches the shared center back to the system time, so it keeps no pointer to this fixture's
    // time after the fixture is gone.
    center.resetForTests();
    ApiLoopbackTest::TearDown();
  }

  void advance(milliseconds by) { time.advance(by); }
  void answer(const char* body) { primary.always("GET", kPath, testing::LoopbackReply::json(200, body)); }
  int asked() { return primary.hits("GET", kPath) + fallback.hits("GET", kPath); }
  void refresh(bool force = false) { testing::awaitTask(center.refresh(force)); }

  VirtualTime time;
  std::shared_ptr<platform::prefs::FakeBackend> backend;
  ClientFlagsCenter& center = ClientFlagsCenter::shared();
};

TEST_F(ClientFlagsCenterTest, InitLoadsTheStoredFlagsOnce) {
  // The fixture's backend is replaced before init, so the preferences open over a stored text with
  // email_optin false.
  backend = std::make_shared<platform::prefs::FakeBackend>(
      platform::prefs::Values{{"clientFlags.v1", QString(R"({"email_optin":false})")}});
  Preferences::useBackend(backend);
  int notices = 0;
  QObject listener;
  QObject::connect(&center, &Observable::changed, &listener, [&] { ++notices; });
  EXPECT_TRUE(center.current().emailOptin);  // the defaults before init
  testing::awaitTask(center.init());
  EXPECT_FALSE(center.current().emailOptin);
  // Exactly one notice: the stored flags differ from the defaults, so applying them emits changed
  // once.
  EXPECT_EQ(notices, 1);
  // A second init changes nothing, even over another store.
  Preferences::useBackend(std::make_shared<platform::prefs::FakeBackend>());
  testing::awaitTask(center.init());
  EXPECT_FALSE(center.current().emailOptin);
  EXPECT_EQ(notices, 1);
}

TEST_F(ClientFlagsCenterTest, AtMostOneFetchEvery600SecondsUnlessForced) {
  testing::awaitTask(center.init());
  answer(R"({"client_flags":{"onboarding_sniff":false}})");
  refresh();
  EXPECT_EQ(asked(), 1);
  EXPECT_FALSE(center.current().onboardingSniff);
  // Timeline: the fetch at 0 s holds off the unforced refresh at 599 s. The forced one at 599 s
  // restarts the count, so 1198 s is held and 1199 s goes through.
  advance(seconds(599));
  refresh();
  EXPECT_EQ(asked(), 1);
  refresh(true);
  EXPECT_EQ(asked(), 2);
  advance(seconds(599));
  refresh();
  EXPECT_EQ(asked(), 2);  // the forced one restarted the 600 s
  advance(seconds(1));
  refresh();
  EXPECT_EQ(asked(), 3);
  // The saved text holds all four keys in toJson's order.
  EXPECT_EQ(std::get<QString>(backend->Stored().at("clientFlags.v1")),
            R"({"email_optin":true,"onboarding_country":true,"onboarding_sniff":false,"push_preprompt":true})");
}

TEST_F(ClientFlagsCenterTest, AnAnswerWithoutFlagsChangesNothingAndHoldsNothingBack) {
  for (const char* body : {R"({"ui_rollout":{}})", R"({"client_flags":[false]})", R"({"client_flags":"off"})"}) {
    SCOPED_TRACE(body);
    // Each body starts from a reset center, so no interval left by an earlier body can hold a
    // refresh back.
    center.resetForTests(&time);
    answer(body);
    const int before = asked();
    refresh();
    refresh();
    // Both refreshes reach the backend because an answer without flags sets no last-fetch time.
    EXPECT_EQ(asked(), before + 2);
    EXPECT_EQ(center.current(), ClientFlags::defaults());
  }
  // A failing request likewise.
  primary.always("GET", kPath, testing::LoopbackReply::json(500, R"({"error":"down"})"));
  fallback.always("GET", kPath, testing::LoopbackReply::json(500, R"({"error":"down"})"));
  refresh();
  EXPECT_EQ(center.current(), ClientFlags::defaults());
}

TEST_F(ClientFlagsCenterTest, EqualFlagsNotifyNobodyButAreSavedAndRestartTheInterval) {
  testing::awaitTask(center.init());
  int notices = 0;
  QObject listener;
  QObject::connect(&center, &Observable::changed, &listener, [&] { ++notices; });
  answer(R"({"client_flags":{}})");
  refresh();
  EXPECT_EQ(notices, 0);
  EXPECT_TRUE(backend->Stored().contains("clientFlags.v1"));
  advance(seconds(300));
  refresh();
  // The equal answer restarted the interval, so this refresh 300 s later is held. The one at 600 s
  // fetches the changed flags.
  EXPECT_EQ(asked(), 1);
  answer(R"({"client_flags":{"email_optin":false}})");
  advance(seconds(300));
  refresh();
  EXPECT_EQ(notices, 1);
  EXPECT_FALSE(center.current().emailOptin);
}

TEST_F(ClientFlagsCenterTest, ARefreshInFlightMakesTheNextReturnAtOnce) {
  answer(R"({"client_flags":{"push_preprompt":false}})");
  // first suspends while waiting for the loopback reply with _inFlight set, so second returns
  // without fetching.
  QCoro::Task<void> first = center.refresh(true);
  QCoro::Task<void> second = center.refresh(true);  // returns at once
  ASSERT_TRUE(testing::runLoopUntilDone(second));
  ASSERT_TRUE(testing::runLoopUntilDone(first));
  EXPECT_EQ(asked(), 1);
  EXPECT_FALSE(center.current().pushPreprompt);
}

TEST_F(ClientFlagsCenterTest, AFetchFailingWithAnythingLetsTheNextRefreshThrough) {
  struct NotAStdException {};
  const std::vector<std::function<void()>> failures = {
      [] { throw std::runtime_error("offline"); },
      [] { throw NotAStdException{}; },
      [] { throw 42; },
  };
  for (size_t i = 0; i < failures.size(); ++i) {
    SCOPED_TRACE(i);
    int fetches = 0;
    bool fail = true;
    // Whatever type the fetch throws, refresh's catch-all swallows it and ClearInFlight resets the
    // flag, so the second forced refresh fetches again.
    center.resetForTests(&time, [&]() -> QCoro::Task<std::optional<Json>> {
      ++fetches;
      if (fail) failures[i]();
      co_return Json::parse(R"({"client_flags":{"push_preprompt":false}})");
    });
    refresh(true);
    fail = false;
    refresh(true);
    EXPECT_EQ(fetches, 2) << "the failed fetch left nothing in flight";
    EXPECT_FALSE(center.current().pushPreprompt);
  }
}

TEST_F(ClientFlagsCenterTest, TheRolloutReceiverGetsTheWholeAnswerAndMayFail) {
  std::optional<Json> received;
  center.setRolloutReceiver([&](const Json& answer) { received = answer; });
  answer(R"({"client_flags":{},"ui_rollout":{"v3":1}})");
  refresh();
  ASSERT_TRUE(received);
  EXPECT_EQ((*received)["ui_rollout"]["v3"], 1);

  // A throwing receiver is swallowed, and the flags from the same answer are still saved and
  // applied.
  center.setRolloutReceiver([](const Json&) { throw std::runtime_error("rollout"); });
  answer(R"({"client_flags":{"email_optin":false}})");
  refresh(true);
  EXPECT_FALSE(center.current().emailOptin);
}

// The clock set back an hour: the interval still counts from the last fetch.
TEST_F(ClientFlagsCenterTest, AClockSetBackDoesNotHoldTheRefreshOff) {
  answer(R"({"client_flags":{}})");
  refresh();
  // setNow moves only the wall reading back an hour. The interval still runs on the monotonic
  // reading: held at 599 s, through at 600 s.
  time.setNow(time.now() - std::chrono::hours(1));
  advance(seconds(599));
  refresh();
  EXPECT_EQ(asked(), 1);
  advance(seconds(1));
  refresh();
  EXPECT_EQ(asked(), 2);
}

}  // namespace
}  // namespace ostrel::ui
