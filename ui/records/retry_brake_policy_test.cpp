/*
 * Checks the brake block reader case by case. The helper wraps extra members in an object that
 * already has a valid rollout id and the variant "treatment". Each test then varies one field
 * family: the required pair, the clamped fields, the step list, the neighbour probe, and equality
 * through the stored form.
 */
#include "ui/records/retry_brake_policy.h"

#include <gtest/gtest.h>

namespace ostrel::ui {
namespace {

std::optional<RetryBrakePolicy> brake(const std::string& extra) {
  // `extra` must begin with a comma, or be empty, to splice into the object.
  return RetryBrakePolicy::parse(Json::parse(R"({"rollout_id":"roll-1","variant":"treatment")" + extra + "}"));
}

TEST(RetryBrakePolicyTest, RolloutIdAndVariantAreRequired) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"rollout_id":"r","variant":"treatment"})", true},
      {R"({"rollout_id":"r","variant":"control"})", true},
      {R"({"rollout_id":"r","variant":"Treatment"})", false},
      {R"({"rollout_id":"r"})", false},
      {R"({"rollout_id":"a b","variant":"control"})", false},
      {R"({"rollout_id":5,"variant":"control"})", false},
      {R"({"variant":"control"})", false},
      {R"(["rollout_id"])", false},
  };
  // A non-object block such as an array is refused as a whole.
  for (const auto& [block, read] : cases) EXPECT_EQ(RetryBrakePolicy::parse(Json::parse(block)).has_value(), read) << block;
}

TEST(RetryBrakePolicyTest, FieldsAreClampedOrDefaulted) {
  // An empty extra gives every field its default.
  const RetryBrakePolicy defaults = *brake("");
  EXPECT_FALSE(defaults.enabled());
  EXPECT_EQ(defaults.stepsMs(), RetryBrakePolicy::kDefaultStepsMs);
  EXPECT_EQ(defaults.capMs(), 90000);
  EXPECT_EQ(defaults.jitterPct(), 50);
  EXPECT_EQ(defaults.stormRemainingMs(), 0);
  EXPECT_EQ(defaults.stormMultiplier(), 3.0);
  EXPECT_EQ(defaults.stormCapMs(), 180000);
  EXPECT_EQ(defaults.wakeStaleHours(), 0);
  EXPECT_EQ(defaults.wakeTimeoutMs(), 3000);
  EXPECT_FALSE(defaults.diagBackoff());
  EXPECT_EQ(defaults.neighborProbeMs(), 30000);

  // Every value is outside its range, so each lands on the nearer bound. The string "true" for
  // diag_backoff is not a JSON true.
  const RetryBrakePolicy high = *brake(
      R"(,"enabled":true,"cap_ms":1e9,"jitter_pct":91,"storm_remaining_ms":-5,"storm_multiplier":12,)"
      R"("storm_cap_ms":5,"wake_stale_hours":721,"wake_timeout_ms":500,"diag_backoff":"true")");
  EXPECT_TRUE(high.enabled());
  EXPECT_EQ(high.capMs(), 600000);
  EXPECT_EQ(high.jitterPct(), 90);
  EXPECT_EQ(high.stormRemainingMs(), 0);
  EXPECT_EQ(high.stormMultiplier(), 10.0);
  EXPECT_EQ(high.stormCapMs(), 10000);
  EXPECT_EQ(high.wakeStaleHours(), 720);
  EXPECT_EQ(high.wakeTimeoutMs(), 1000);
  EXPECT_FALSE(high.diagBackoff());

  // 0.5 is raised to the floor 1.0, 2.25 is kept as a real, and the string "4" keeps the default.
  EXPECT_EQ(brake(R"(,"storm_multiplier":0.5)")->stormMultiplier(), 1.0);
  EXPECT_EQ(brake(R"(,"storm_multiplier":2.25)")->stormMultiplier(), 2.25);
  EXPECT_EQ(brake(R"(,"storm_multiplier":"4")")->stormMultiplier(), 3.0);
}

TEST(RetryBrakePolicyTest, StepsNeverFallAndLookAtEightEntries) {
  struct Case {
    const char* steps;
    QList<qint64> want;
  };
  const Case cases[] = {
      {R"([500, 0, "x", 30000, 20000, 700000])", {1000, 30000, 30000, 600000}},
      {R"([1500.5, null, -3, 2000])", {1501, 2000}},
      {R"([1,2,3,4,5,6,7,8,9000])", {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}},
      {R"([0, -1, "5000"])", RetryBrakePolicy::kDefaultStepsMs},
      {R"([])", RetryBrakePolicy::kDefaultStepsMs},
      {R"(5000)", RetryBrakePolicy::kDefaultStepsMs},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(brake(std::string(R"(,"steps_ms":)") + c.steps)->stepsMs(), c.want) << c.steps;
  }
}

TEST(RetryBrakePolicyTest, NeighbourProbeIsOffAtZeroElseClamped) {
  const std::pair<const char*, qint64> cases[] = {
      {R"(,"neighbor_probe_ms":0)", 0},      {R"(,"neighbor_probe_ms":-7)", 0},
      {R"(,"neighbor_probe_ms":5000)", 10000}, {R"(,"neighbor_probe_ms":400000)", 300000},
      {R"(,"neighbor_probe_ms":45000)", 45000}, {"", 30000}, {R"(,"neighbor_probe_ms":"0")", 30000},
  };
  for (const auto& [extra, want] : cases) EXPECT_EQ(brake(extra)->neighborProbeMs(), want) << extra;
}

TEST(RetryBrakePolicyTest, EqualityFollowsTheStoredForm) {
  const RetryBrakePolicy first = *brake(R"(,"steps_ms":[2000,4000],"storm_multiplier":2)");
  // 2000.2 and 3999.6 round to 2000 and 4000, and 2 and 2.0 are the same double, so the stored
  // forms match.
  const RetryBrakePolicy second = *brake(R"(,"steps_ms":[2000.2,3999.6],"storm_multiplier":2.0)");
  EXPECT_EQ(first, second);
  EXPECT_EQ(std::hash<RetryBrakePolicy>()(first), std::hash<RetryBrakePolicy>()(second));
  EXPECT_NE(first, *brake(R"(,"steps_ms":[2000,4000],"storm_multiplier":2,"enabled":true)"));
  // The multiplier is written as 2.0 because it is held as a double; the other fields stay
  // integers and keep the field order.
  EXPECT_EQ(first.encode(),
            R"({"rollout_id":"roll-1","variant":"treatment","enabled":false,"steps_ms":[2000,4000],"cap_ms":90000,)"
            R"("jitter_pct":50,"storm_remaining_ms":0,"storm_multiplier":2.0,"storm_cap_ms":180000,)"
            R"("wake_stale_hours":0,"wake_timeout_ms":3000,"diag_backoff":false,"neighbor_probe_ms":30000})");
}

}  // namespace
}  // namespace ostrel::ui
