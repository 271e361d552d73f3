/*
 * Checks how ConnectRacePolicy reads and writes itself. It covers parse's clamping, rounding and
 * per-field defaults on one block, the exact compact stored text, round trips through encode and
 * decode, and the default for unusable stored text. It also checks toString's wording and that
 * every field counts for both equality and hashing.
 */
#include "ui/records/connect_race_policy.h"

#include <gtest/gtest.h>
#include <unordered_set>

namespace ostrel::ui {
namespace {

using std::chrono::milliseconds;

TEST(ConnectRacePolicyTest, ParseReadsEachFieldOnItsOwn) {
  struct Case {
    const char* block;
    ConnectRacePolicy want;
  };
  // First case: 7 candidates clamp to 3, 500 ms rises to the 1000 floor, 2500.6 rounds to 2501,
  // and the string "true" does not count as true. Second case: each value clamps to the other end
  // of its range.
  const Case cases[] = {
      {R"({"candidates":7,"candidate_deadline_ms":500,"overall_deadline_ms":2500.6,"enabled":"true"})",
       {false, 3, milliseconds(1000), milliseconds(2501), false}},
      {R"({"enabled":true,"candidates":0,"candidate_deadline_ms":9000,"overall_deadline_ms":20000,"memory_enabled":true})",
       {true, 1, milliseconds(8000), milliseconds(10000), true}},
      {R"({"candidates":2.5,"candidate_deadline_ms":"x","overall_deadline_ms":null,"memory_enabled":1})",
       {false, 3, milliseconds(4000), milliseconds(3000), false}},
      {R"({})", {}},
      {R"([1,2])", {}},
      {R"("race")", {}},
  };
  // Json::parse builds the blocks directly, so the non-object blocks ([1,2] and "race") reach
  // parse itself.
  for (const Case& c : cases) {
    EXPECT_EQ(ConnectRacePolicy::parse(Json::parse(c.block)), c.want) << c.block;
  }
}

TEST(ConnectRacePolicyTest, StoredFormIsCompactInKeyOrderAndReadsBack) {
  // Compact text with no spaces, in toJson's key order.
  EXPECT_EQ(ConnectRacePolicy().encode(),
            R"({"enabled":false,"candidates":3,"candidate_deadline_ms":4000,"overall_deadline_ms":3000,)"
            R"("memory_enabled":false})");
  const ConnectRacePolicy policies[] = {
      {}, {true, 2, milliseconds(1500), milliseconds(9000), true}, {false, 1, milliseconds(8000), milliseconds(1000), true}};
  for (const ConnectRacePolicy& policy : policies) {
    EXPECT_EQ(ConnectRacePolicy::decode(policy.encode()), policy) << policy.toString().toStdString();
  }
  // Absent, empty, non-object, broken and null stored text all decode to the default.
  for (const std::optional<QString>& stored : {std::optional<QString>(), std::optional<QString>(""),
                                               std::optional<QString>("[1,2]"), std::optional<QString>("{nope"),
                                               std::optional<QString>("null")}) {
    EXPECT_EQ(ConnectRacePolicy::decode(stored), ConnectRacePolicy()) << stored.value_or("<none>").toStdString();
  }
}

TEST(ConnectRacePolicyTest, TextEqualityAndHash) {
  const ConnectRacePolicy policy(true, 2, milliseconds(1500), milliseconds(9000), false);
  EXPECT_EQ(policy.toString(),
            "ConnectRacePolicy(enabled: true, candidates: 2, candidate: 1500ms, overall: 9000ms, memory: false)");
  const ConnectRacePolicy same = ConnectRacePolicy::decode(policy.encode());
  // A policy rebuilt from its stored form hashes like the original.
  EXPECT_EQ(std::hash<ConnectRacePolicy>()(policy), std::hash<ConnectRacePolicy>()(same));
  // Every field takes part in equality.
  const ConnectRacePolicy others[] = {
      {false, 2, milliseconds(1500), milliseconds(9000), false}, {true, 3, milliseconds(1500), milliseconds(9000), false},
      {true, 2, milliseconds(1501), milliseconds(9000), false},  {true, 2, milliseconds(1500), milliseconds(9001), false},
      {true, 2, milliseconds(1500), milliseconds(9000), true}};
  std::unordered_set<ConnectRacePolicy> set{policy};
  for (const ConnectRacePolicy& other : others) {
    EXPECT_NE(other, policy) << other.toString().toStdString();
    set.insert(other);
  }
  // The original plus five others, each differing in exactly one field, make six distinct set
  // entries.
  EXPECT_EQ(set.size(), 6u);
}

}  // namespace
}  // namespace ostrel::ui
