/*
 * Tests ToonOnboardingModel against real Preferences over a FakeBackend, capturing every sink
 * event in `events`, and ToonLiveSink under virtual time. Each model shares one store, so a second
 * model sees the step the first one wrote.
 */
#include "ui/onboarding_toon/toon_onboarding_model.h"

#include <gtest/gtest.h>

#include "platform/prefs/fake_backend.h"
#include "ui/foundation/pending_result.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/onboarding_toon/toon_live_sink.h"

namespace ostrel::ui {
namespace {

using S = OnboardingToonStep;
using Events = std::vector<std::pair<QString, Json>>;

class ToonOnboardingModelTest : public testing::QtAppTest {
 protected:
  void SetUp() override {
    backend = std::make_shared<platform::prefs::FakeBackend>(values);
    preferences = testing::awaitTask(Preferences::open(backend));
    store = std::make_shared<OnboardingToonStore>(preferences);
  }
  // The region is always passed explicitly, so the device region never enters these tests.
  ToonOnboardingModel model(const char* region = "DE") {
    return ToonOnboardingModel(store, [this](const QString& name, Json p) { events.emplace_back(name, std::move(p)); },
                               std::optional<QString>(region));
  }
  std::optional<QString> storedStep() {
    // The model does not await its writes, so the preferences must be flushed before the backend
    // shows the stored step.
    testing::awaitTask(preferences->flushed());
    const auto stored = backend->Stored();
    const auto it = stored.find("onboarding.toon.step");
    if (it == stored.end()) return std::nullopt;
    return std::get<QString>(it->second);
  }

  platform::prefs::Values values;
  std::shared_ptr<platform::prefs::FakeBackend> backend;
  std::shared_ptr<Preferences> preferences;
  std::shared_ptr<OnboardingToonStore> store;
  Events events;
};

TEST_F(ToonOnboardingModelTest, BeginLogsTheStartAndStoresTheStep) {
  ToonOnboardingModel m = model("DE");
  int notices = 0;
  QObject::connect(&m, &Observable::changed, [&] { ++notices; });
  // No flow yet: step() reads done and every event is refused.
  EXPECT_EQ(m.step(), S::done);  // no flow yet
  EXPECT_FALSE(m.send(ToonNext{}));
  m.begin(S::slideVpn);
  EXPECT_EQ(notices, 1);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, "onboarding_start");
  EXPECT_EQ(events[0].second.dump(), R"({"flow":"toon","slides":"3"})");
  EXPECT_EQ(events[1].first, "onboarding_step");
  EXPECT_EQ(events[1].second.dump(), R"({"step":"toon_slide_vpn","flow":"toon"})");
  EXPECT_EQ(storedStep(), "toon_slide_vpn");

  // A resumed onboarding does not start again.
  events.clear();
  // Same store, so a step is already stored and this begin logs no onboarding_start, whatever the
  // region.
  ToonOnboardingModel again = model("RU");
  again.begin(S::slideHub);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "onboarding_step");
}

TEST_F(ToonOnboardingModelTest, StepsBackAndMarks) {
  ToonOnboardingModel m = model();
  m.begin(S::slideVpn);
  int notices = 0;
  QObject::connect(&m, &Observable::changed, [&] { ++notices; });
  events.clear();
  // Back on the first slide: nothing, no notice.
  EXPECT_FALSE(m.send(ToonBack{}));
  EXPECT_EQ(notices, 0);
  EXPECT_TRUE(m.send(ToonNext{}));
  // Two notices in all, but only the next step was logged; the store now holds the slide it went
  // back to.
  EXPECT_TRUE(m.send(ToonBack{}));  // stored, not logged
  EXPECT_EQ(notices, 2);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].second["step"], "toon_slide_hub");
  EXPECT_EQ(storedStep(), "toon_slide_vpn");

  ToonOnboardingModel c = model();
  c.begin(S::connect);
  QObject::connect(&c, &Observable::changed, [&] { ++notices; });
  notices = 0;
  // Refused, yet it sets the failure mark, which is enough for one notice; repeating it changes
  // nothing.
  EXPECT_FALSE(c.send(ToonProfileDenied{}));  // the mark changed: a notice
  EXPECT_TRUE(c.failed());
  EXPECT_EQ(notices, 1);
  EXPECT_FALSE(c.send(ToonProfileDenied{}));  // unchanged: none
  EXPECT_EQ(notices, 1);
  // clearFailure notifies only when a mark was set, so the second call adds no notice.
  c.clearFailure();
  EXPECT_FALSE(c.failed());
  EXPECT_EQ(notices, 2);
  c.clearFailure();
  EXPECT_EQ(notices, 2);
}

TEST_F(ToonOnboardingModelTest, CompletionSaysWhetherItConnected) {
  struct Case {
    S start;
    OnboardingToonEvent end;
    const char* connected;
  };
  // Only the two starts that reach done from protected_ or email yield connected "1".
  const Case cases[] = {{S::protected_, ToonLater{}, "1"},
                        {S::email, ToonEmailDone{}, "1"},
                        {S::connect, ToonLater{}, "0"},
                        {S::connecting, ToonLater{}, "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(storedForm(c.start).toStdString());
    ToonOnboardingModel m = model();
    m.begin(c.start);
    events.clear();
    EXPECT_TRUE(m.send(c.end));
    EXPECT_EQ(m.step(), S::done);
    ASSERT_EQ(events.size(), 1u);  // no step event for done
    EXPECT_EQ(events[0].first, "onboarding_complete");
    EXPECT_EQ(events[0].second.dump(), std::string(R"({"connected":")") + c.connected + R"(","flow":"toon"})");
    EXPECT_EQ(m.endedConnected(), std::string(c.connected) == "1");
    EXPECT_EQ(storedStep(), "toon_done");
  }
}

TEST_F(ToonOnboardingModelTest, AFailingWriteNeverHoldsTheFlow) {
  // Every write now fails; begin and send must still move the flow on, since the writes are never
  // awaited.
  backend->FailWrite("disk_full");
  ToonOnboardingModel m = model();
  m.begin(S::consent);
  EXPECT_TRUE(m.send(ToonConsented{}));
  EXPECT_EQ(m.step(), S::slideVpn);
}

// The live sink: nothing before the analytics service is initialised, events
// in the order sent, and a delivery that never ends holds the next 2 s.
TEST_F(ToonOnboardingModelTest, TheLiveSinkWaitsOrdersAndGivesUpAfter2s) {
  VirtualTime time;
  PendingResult<void> initialised;
  PendingResult<void> stuck;
  std::vector<QString> delivered;
  ToonLiveSink sink([&] { return initialised.result(); },
                    [&](QString name, Json) -> QCoro::Task<void> {
                      delivered.push_back(name);
                      if (name == "first") {
                        auto wait = stuck.result();
                        co_await wait;
                      }
                    },
                    time);
  // Both events are queued before the analytics service reports initialised, so nothing is
  // delivered yet.
  sink.log("first", Json::object());
  sink.log("second", Json::object());
  QCoreApplication::processEvents();
  EXPECT_TRUE(delivered.empty());
  initialised.complete();
  QCoreApplication::processEvents();
  // "first" is delivered and then blocks on `stuck`, holding back "second".
  EXPECT_EQ(delivered, std::vector<QString>{"first"});
  // At 1999 ms the wait is not over; the final millisecond reaches the 2 s limit and releases
  // "second".
  time.advance(std::chrono::milliseconds(1999));
  QCoreApplication::processEvents();
  EXPECT_EQ(delivered.size(), 1u);
  time.advance(std::chrono::milliseconds(1));
  // Delivery continues asynchronously, so the loop runs until the second name arrives.
  ASSERT_TRUE(testing::runLoopUntil([&] { return delivered.size() == 2; }));
  EXPECT_EQ(delivered[1], "second");
  // Completing `stuck` finishes the first delivery's pending coroutine before the test ends.
  stuck.complete();
}

}  // namespace
}  // namespace ostrel::ui
