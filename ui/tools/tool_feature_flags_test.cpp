/*
 * Tests ToolFeatureFlags against a fake preferences backend and a fetch that the test answers by
 * hand: each fetch parks on a new PendingResult gate, which the test completes or fails, so the
 * test decides when and with what the backend answers. The first fixture covers the defaults,
 * which values count as switches, signalling, the cache write, the sharing of concurrent refreshes
 * and loading once. The second runs the production fetch against a loopback API, before and after
 * signing in.
 */
#include "ui/tools/tool_feature_flags.h"

#include <gtest/gtest.h>

#include "platform/prefs/fake_backend.h"
#include "ui/account/testing/account_test_env.h"
#include "ui/api/testing/api_loopback_fixture.h"
#include "ui/foundation/preferences.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/run_loop_until.h"

namespace ostrel::ui {
namespace {

using testing::awaitTask;

// All four tools, for checks that must hold for every tool switch.
constexpr UtilityTool kTools[] = {UtilityTool::speedTest, UtilityTool::ipCheck, UtilityTool::passwordCheck,
                                  UtilityTool::qrCheck};

// Flags over a fetch whose answers the test hands out one by one.
class ToolFeatureFlagsTest : public testing::QtAppTest {
 protected:
  // Every test starts on an empty fake store; TearDown detaches it again so no backend outlives
  // the test.
  void SetUp() override { useStore({}); }
  void TearDown() override { Preferences::useBackend(nullptr); }

  void useStore(platform::prefs::Values values) {
    // Swapping in a fresh store mid-test lets a check see only what is written after that point.
    store = std::make_shared<platform::prefs::FakeBackend>(std::move(values));
    Preferences::useBackend(store);
  }

  ToolFeatureFlags::FetchOperation fetch() {
    // Each call counts one fetch and waits on a new gate, so a gate's index is the order in which
    // its fetch started.
    return [this]() -> QCoro::Task<std::optional<Json>> {
      ++fetches;
      gates.append(PendingResult<std::optional<Json>>());
      auto wait = gates.last().result();
      co_return co_await wait;
    };
  }

  // One refresh answered with `answer` (none: the backend did not answer).
  void refreshWith(ToolFeatureFlags& flags, std::optional<Json> answer) {
    QCoro::Task<void> running = flags.refresh();
    // Spins the event loop until the refresh has reached its fetch, since the gate exists only
    // from then on; answered counts the gates already used.
    testing::runLoopUntil([&] { return gates.size() > answered; });
    // Answers the newest gate and moves past it, so each refreshWith uses exactly one fetch.
    gates[answered++].complete(std::move(answer));
    awaitTask(std::move(running));
  }

  std::optional<QString> cached() {
    auto open = Preferences::instance();
    std::shared_ptr<Preferences> prefs = awaitTask(std::move(open));
    // Waits until pending writes reach the fake backend; reading before that would take a write in
    // flight for no cache.
    awaitTask(prefs->flushed());
    const auto stored = store->Stored();
    const auto found = stored.find("ios_tools_flags_v1");
    if (found == stored.end()) return std::nullopt;
    // std::get throws if the stored value is not a string, which fails the test.
    return std::get<QString>(found->second);
  }

  std::shared_ptr<platform::prefs::FakeBackend> store;
  QList<PendingResult<std::optional<Json>>> gates;
  qsizetype answered = 0;
  int fetches = 0;
};

TEST_F(ToolFeatureFlagsTest, NothingKnownAllowsEveryTool) {
  ToolFeatureFlags flags(fetch());
  awaitTask(flags.initialize());
  // An absent answer changes nothing and writes no cache.
  refreshWith(flags, std::nullopt);
  EXPECT_TRUE(flags.enabled());
  for (UtilityTool tool : kTools) EXPECT_TRUE(flags.allows(tool)) << switchKey(tool).toStdString();
  EXPECT_EQ(cached(), std::nullopt);  // only an answer with flags is kept
}

TEST_F(ToolFeatureFlagsTest, TheMasterSwitchHidesTheToolSwitchesWithoutTouchingThem) {
  ToolFeatureFlags flags(fetch());
  int told = 0;
  QObject::connect(&flags, &Observable::changed, [&] { ++told; });

  // Only the speed test's boolean is taken; the text "false" and the unknown key are ignored, and
  // one changed switch gives exactly one signal.
  refreshWith(flags, Json::parse(R"({"flags":{"ios_tool_speed_test":false,"ios_tool_qr_check":"false","other":true}})"));
  EXPECT_FALSE(flags.allows(UtilityTool::speedTest));
  EXPECT_TRUE(flags.allows(UtilityTool::qrCheck));  // text is no switch
  EXPECT_EQ(told, 1);

  // Turning the master off hides every tool, while the speed test's own false stays in the map.
  refreshWith(flags, Json::parse(R"({"flags":{"ios_tools_enabled":false}})"));
  EXPECT_FALSE(flags.enabled());
  for (UtilityTool tool : kTools) EXPECT_FALSE(flags.allows(tool));
  EXPECT_EQ(flags.switches().at("ios_tool_speed_test"), false);
  EXPECT_EQ(told, 2);

  refreshWith(flags, Json::parse(R"({"flags":{"ios_tools_enabled":true}})"));
  // With the master on again, the speed test falls back to its own stored false.
  EXPECT_FALSE(flags.allows(UtilityTool::speedTest));  // its own value again
  EXPECT_TRUE(flags.allows(UtilityTool::ipCheck));
  EXPECT_EQ(told, 3);

  // The same switches again: nobody is told, the cache is written all the same.
  useStore({});
  // Both values equal what is held, so told stays at 3, yet the fresh store receives the whole
  // map.
  refreshWith(flags, Json::parse(R"({"flags":{"ios_tools_enabled":true,"ios_tool_speed_test":false}})"));
  EXPECT_EQ(told, 3);
  EXPECT_EQ(cached(), R"({"ios_tool_speed_test":false,"ios_tools_enabled":true})");

  // No "flags" object, or no object at all: nothing changes, nothing is written.
  useStore({});
  // A "flags" array, and below it a top-level array, are both turned away before anything is
  // written.
  refreshWith(flags, Json::parse(R"({"flags":[true]})"));
  refreshWith(flags, Json::parse(R"([1])"));
  EXPECT_EQ(cached(), std::nullopt);
  EXPECT_EQ(told, 3);
}

TEST_F(ToolFeatureFlagsTest, RefreshesStartedTogetherShareOneFetch) {
  ToolFeatureFlags flags(fetch());
  QCoro::Task<void> first = flags.refresh();
  // Started while the first is running, this call joins it, so one fetch serves both.
  QCoro::Task<void> second = flags.refresh();
  testing::runLoopUntil([&] { return !gates.isEmpty(); });
  EXPECT_EQ(fetches, 1);
  gates[0].complete(Json::parse(R"({"flags":{"ios_tool_ip_check":false}})"));
  awaitTask(std::move(first));
  awaitTask(std::move(second));
  EXPECT_FALSE(flags.allows(UtilityTool::ipCheck));

  // A failed fetch is forgotten too: the next refresh fetches again.
  QCoro::Task<void> third = flags.refresh();
  // The first run has settled and been forgotten, so this refresh makes a second gate.
  testing::runLoopUntil([&] { return gates.size() == 2; });
  // The failing fetch is swallowed inside _refresh, so the awaiting task ends normally.
  gates[1].fail(std::make_exception_ptr(std::runtime_error("offline")));
  awaitTask(std::move(third));  // never fails
  QCoro::Task<void> fourth = flags.refresh();
  testing::runLoopUntil([&] { return gates.size() == 3; });
  gates[2].complete(std::nullopt);
  awaitTask(std::move(fourth));
  // One fetch shared by two refreshes, one that failed and one made after the failure.
  EXPECT_EQ(fetches, 3);
}

TEST_F(ToolFeatureFlagsTest, StoredSwitchesAreLoadedOnceAndBadOnesIgnored) {
  struct Case {
    const char* stored;
    bool speedTest;
  };
  // Only a boolean false turns the speed test off; a number, unparsable text or an array leaves it
  // at its default of true.
  const Case cases[] = {{R"({"ios_tool_speed_test":false})", false},
                        {R"({"ios_tool_speed_test":0})", true},
                        {"not json", true},
                        {R"(["ios_tool_speed_test"])", true}};
  for (const Case& c : cases) {
    useStore({{"ios_tools_flags_v1", QString(c.stored)}});
    ToolFeatureFlags flags(fetch());
    awaitTask(flags.initialize());
    EXPECT_EQ(flags.allows(UtilityTool::speedTest), c.speedTest) << c.stored;
    // A different value goes into the store before the second initialize, so an unchanged result
    // shows the store was read only once.
    useStore({{"ios_tools_flags_v1", QString(R"({"ios_tool_speed_test":true})")}});
    awaitTask(flags.initialize());  // once only
    EXPECT_EQ(flags.allows(UtilityTool::speedTest), c.speedTest) << c.stored;
  }
  useStore({});
  // A store that fails to open leaves every switch absent, and absent means enabled.
  store->FailOpen(QString("io_error"));
  ToolFeatureFlags unreadable(fetch());
  awaitTask(unreadable.initialize());
  EXPECT_TRUE(unreadable.enabled());
}

// The production fetch: the current session's token to GET /api/flags.
class ToolFeatureFlagsBackendTest : public testing::AccountTestEnvOn<testing::ApiLoopbackTest> {
 protected:
  void TearDown() override {
    // Drops the shared instance so the next test starts with an empty map and no held run.
    ToolFeatureFlags::resetInstanceForTests();
    AccountTestEnvOn::TearDown();
  }
};

TEST_F(ToolFeatureFlagsBackendTest, AsksWithTheSessionsTokenAndNotWithoutOne) {
  primary.on("GET", "/api/flags", testing::LoopbackReply::json(200, R"({"flags":{"ios_tool_qr_check":false}})"));
  start();
  awaitTask(ToolFeatureFlags::instance().refresh());
  EXPECT_EQ(primary.hits("GET", "/api/flags"), 0);  // signed out: nothing sent

  // The signed-out refresh has settled and been forgotten, so this refresh makes a new fetch with
  // the new token.
  signIn("acc-1", "tok-1");
  awaitTask(ToolFeatureFlags::instance().refresh());
  ASSERT_EQ(primary.hits("GET", "/api/flags"), 1);
  EXPECT_EQ(primary.requests().last().header("Authorization"), "Bearer tok-1");
  EXPECT_FALSE(ToolFeatureFlags::instance().allows(UtilityTool::qrCheck));
  // Speed test was absent from the answer, so it stays allowed.
  EXPECT_TRUE(ToolFeatureFlags::instance().allows(UtilityTool::speedTest));
}

}  // namespace
}  // namespace ostrel::ui
