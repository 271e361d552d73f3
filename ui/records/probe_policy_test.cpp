/*
 * Checks that parse requires a numeric deadline and forces every other value into range or to its
 * default. Also checks that the stored text reads back to an equal policy with an equal hash and a
 * fixed key order.
 */
#include "ui/records/probe_policy.h"

#include <gtest/gtest.h>

namespace ostrel::ui {
namespace {

using std::chrono::milliseconds;

TEST(ProbePolicyTest, ParseNeedsADeadlineAndClampsTheRest) {
  struct Case {
    const char* block;
    std::optional<ProbePolicy> want;
  };
  // Values past either end clamp to the nearest bound. A tag with a space, a trailing newline or
  // 65 characters becomes "", while 64 characters still pass. A fractional deadline of 2500.5 ends
  // as 2501 ms, retries given as text fall to 0, and a deadline that is text, null, missing or
  // inside an array gives no policy.
  const Case cases[] = {
      {R"({"deadline_ms":20000,"retries":-2,"retry_gap_ms":5000,"experiment_id":"a b"})",
       ProbePolicy("", "", milliseconds(15000), 0, milliseconds(3000))},
      {R"({"deadline_ms":200,"retries":9,"retry_gap_ms":-1,"experiment_id":"exp.1:b-2_c","variant":"B"})",
       ProbePolicy("exp.1:b-2_c", "B", milliseconds(1000), 3, milliseconds(0))},
      {R"({"deadline_ms":2500.5,"retries":"2","variant":7})",
       ProbePolicy("", "", milliseconds(2501), 0, milliseconds(0))},
      {R"({"deadline_ms":3000,"experiment_id":"x\n"})", ProbePolicy("", "", milliseconds(3000), 0, milliseconds(0))},
      {R"({"deadline_ms":3000,"variant":"0123456789012345678901234567890123456789012345678901234567890123"})",
       ProbePolicy("", "0123456789012345678901234567890123456789012345678901234567890123", milliseconds(3000), 0,
                   milliseconds(0))},
      {R"({"deadline_ms":3000,"variant":"01234567890123456789012345678901234567890123456789012345678901234"})",
       ProbePolicy("", "", milliseconds(3000), 0, milliseconds(0))},
      {R"({"retries":1})", std::nullopt},
      {R"({"deadline_ms":"5000"})", std::nullopt},
      {R"({"deadline_ms":null})", std::nullopt},
      {R"([{"deadline_ms":5000}])", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProbePolicy::parse(Json::parse(c.block)), c.want) << c.block;
  }
}

TEST(ProbePolicyTest, StoredFormReadsBackAndBadTextsGiveNone) {
  const ProbePolicy policy("exp", "b", milliseconds(4000), 2, milliseconds(750));
  EXPECT_EQ(policy.encode(), R"({"experiment_id":"exp","variant":"b","deadline_ms":4000,"retries":2,"retry_gap_ms":750})");
  EXPECT_EQ(ProbePolicy::decode(policy.encode()), policy);
  EXPECT_EQ(std::hash<ProbePolicy>()(*ProbePolicy::decode(policy.encode())), std::hash<ProbePolicy>()(policy));
  EXPECT_EQ(policy.toString(), "ProbePolicy(experiment: exp, variant: b, deadline: 4000ms, retries: 2, gap: 750ms)");
  // Absent, empty, an object without a deadline, an array, and cut-off JSON each give none.
  for (const std::optional<QString>& stored :
       {std::optional<QString>(), std::optional<QString>(""), std::optional<QString>("{}"),
        std::optional<QString>("[]"), std::optional<QString>("{\"deadline_ms\":")}) {
    EXPECT_EQ(ProbePolicy::decode(stored), std::nullopt) << stored.value_or("<none>").toStdString();
  }
  // Changing only the variant, or only the gap by one millisecond, breaks equality.
  EXPECT_NE(policy, ProbePolicy("exp", "c", milliseconds(4000), 2, milliseconds(750)));
  EXPECT_NE(policy, ProbePolicy("exp", "b", milliseconds(4000), 2, milliseconds(751)));
}

}  // namespace
}  // namespace ostrel::ui
