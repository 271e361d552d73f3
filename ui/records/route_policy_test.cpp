// The version rule and the number rule that the three route policy blocks share.
#include "ui/records/route_policy.h"

#include <gtest/gtest.h>

#include "ui/records/connect_race_policy.h"
#include "ui/records/lenient_json.h"
#include "ui/records/probe_policy.h"
#include "ui/records/retry_brake_policy.h"

namespace ostrel::ui {
namespace {

// One block for each reader, so each reader's result shows whether the version check let the
// document through.
const char* const kBlocks = R"("probe":{"deadline_ms":2000},"race":{"enabled":true,"candidates":2},)"
                            R"("brake":{"rollout_id":"r1","variant":"control"})";

TEST(RoutePolicyTest, OnlyVersionOneIsRead) {
  struct Case {
    std::string version;  // the JSON text of "version", or "" for none
    bool read;
  };
  const Case cases[] = {
      {"1", true}, {"1.0", true}, {"2", false}, {"0", false}, {"\"1\"", false},
      {"true", false}, {"null", false}, {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // An empty version omits the member altogether.
    const std::string version = c.version.empty() ? "" : "\"version\":" + c.version + ",";
    const Json policy = Json::parse("{" + version + kBlocks + "}");
    EXPECT_EQ(routePolicyIsVersionOne(policy), c.read);
    EXPECT_EQ(ProbePolicy::fromRoutePolicy(policy).has_value(), c.read);
    EXPECT_EQ(RetryBrakePolicy::fromRoutePolicy(policy).has_value(), c.read);
    // The race reader has no empty result: a refused document gives the default ConnectRacePolicy
    // instead.
    EXPECT_EQ(ConnectRacePolicy::fromRoutePolicy(policy) == ConnectRacePolicy(), !c.read);
  }
  // Documents that are not objects, even the bare number 1, are never read.
  for (const char* other : {"null", "[]", "\"x\"", "1"}) {
    EXPECT_FALSE(ProbePolicy::fromRoutePolicy(Json::parse(other)).has_value()) << other;
    EXPECT_EQ(ConnectRacePolicy::fromRoutePolicy(Json::parse(other)), ConnectRacePolicy()) << other;
  }
}

TEST(RoutePolicyTest, MissingOrUnusableBlocksGiveTheDefaults) {
  // A version-1 policy whose blocks have the wrong types: race falls back to its default, probe is
  // absent, and brake is refused.
  const Json policy = Json::parse(R"({"version":1,"race":[1],"brake":"x"})");
  EXPECT_EQ(ConnectRacePolicy::fromRoutePolicy(policy), ConnectRacePolicy());
  EXPECT_FALSE(ProbePolicy::fromRoutePolicy(policy).has_value());
  EXPECT_FALSE(RetryBrakePolicy::fromRoutePolicy(policy).has_value());
}

TEST(RoutePolicyTest, NumberRuleRoundsHalvesAwayFromZero) {
  // Halves round away from zero in both signs: 2.5 gives 3 and -2.5 gives -3. Values beyond qint64
  // saturate at its bounds, and strings, booleans, null and arrays give none.
  const std::pair<const char*, std::optional<qint64>> cases[] = {
      {"7", 7},         {"-2", -2},          {"2500.6", 2501},           {"2.5", 3},
      {"-2.5", -3},     {"1.0", 1},          {"0.49", 0},                {"\"5\"", std::nullopt},
      {"true", std::nullopt}, {"null", std::nullopt}, {"[1]", std::nullopt},
      {"18446744073709551615", std::numeric_limits<qint64>::max()},
      {"1e300", std::numeric_limits<qint64>::max()}, {"-1e300", std::numeric_limits<qint64>::min()},
  };
  for (const auto& [text, want] : cases) {
    const Json value = Json::parse(text);
    EXPECT_EQ(_asInt(&value), want) << text;
  }
  // A missing member reads as none, not as zero.
  EXPECT_EQ(_asInt(nullptr), std::nullopt);
}

}  // namespace
}  // namespace ostrel::ui
