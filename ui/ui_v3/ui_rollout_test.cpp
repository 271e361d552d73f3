/*
 * Tests the rollout parser and the shared rollout. A helper builds an answer the parser accepts
 * and applies overrides to it, and a table of cases changes one or two fields each and checks
 * whether the parser still accepts the result. A second test checks that only bootstrap changes
 * observable state.
 */
#include "ui/ui_v3/ui_rollout.h"

#include <gtest/gtest.h>

#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

// Applies `overrides` to an accepted document: a discarded value removes the key, and any other
// value replaces or adds it. The document goes under "ui_rollout" beside an empty flags object.
Json rollout(Json overrides) {
  Json doc = {{"version", 1},          {"enabled", true},    {"experiment_id", "abc"},
              {"platforms", {"windows", 3, "android"}},       {"min_build", 0},
              {"new_v3_toon_bp", 0},   {"new_v3_bp", 0},     {"existing_v3_bp", 10000}};
  for (auto& [key, value] : overrides.items()) {
    if (value.is_discarded()) {
      doc.erase(key);
    } else {
      doc[key] = value;
    }
  }
  return Json{{"flags", Json::object()}, {"ui_rollout", doc}};
}

TEST(UiRolloutConfigTest, AcceptsOnlyAWellFormedVersionOneDocument) {
  const auto accepted = UiRolloutConfig::fromResponse(rollout(Json::object()));
  ASSERT_TRUE(accepted.has_value());
  EXPECT_EQ(accepted->experimentId, "abc");
  // The number 3 in the platforms list is skipped, not treated as an error.
  EXPECT_EQ(accepted->platforms, (QStringList{"windows", "android"}));
  EXPECT_EQ(accepted->existingV3Bp, 10000);

  struct Case {
    const char* name;
    Json overrides;
    bool accepted;
  };
  // A discarded value, which `rollout` reads as a request to remove the key.
  const Json gone = Json(Json::value_t::discarded);
  // 6000 + 4000 = 10000 makes exactly the whole and passes, while 6000 + 5000 = 11000 fails. A
  // 36-character id passes and 37 fails.
  const Case cases[] = {
      {"version 2", {{"version", 2}}, false},
      {"version as text", {{"version", "1"}}, false},
      {"no version", {{"version", gone}}, false},
      {"enabled as number", {{"enabled", 1}}, false},
      {"shares above the whole", {{"new_v3_toon_bp", 6000}, {"new_v3_bp", 5000}}, false},
      {"shares make the whole", {{"new_v3_toon_bp", 6000}, {"new_v3_bp", 4000}}, true},
      {"existing above the whole", {{"existing_v3_bp", 10001}}, false},
      {"negative share", {{"new_v3_bp", -1}}, false},
      {"fractional build", {{"min_build", 1.5}}, false},
      {"huge build", {{"min_build", 18446744073709551615ULL}}, false},
      {"id too short", {{"experiment_id", "ab"}}, false},
      {"id with leading underscore", {{"experiment_id", "_abc"}}, false},
      {"id with upper case", {{"experiment_id", "Abc"}}, false},
      {"id with a line break", {{"experiment_id", "abc\n"}}, false},
      {"id of 36", {{"experiment_id", std::string(36, 'a')}}, true},
      {"id of 37", {{"experiment_id", std::string(37, 'a')}}, false},
      {"platforms not a list", {{"platforms", "windows"}}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UiRolloutConfig::fromResponse(rollout(c.overrides)).has_value(), c.accepted) << c.name;
  }
  // An answer that is not an object, or a rollout that is not one, is refused.
  EXPECT_FALSE(UiRolloutConfig::fromResponse(Json{{"ui_rollout", "x"}}).has_value());
  EXPECT_FALSE(UiRolloutConfig::fromResponse(Json::array()).has_value());
}

class UiRolloutTest : public testing::QtAppTest {};

TEST_F(UiRolloutTest, BootstrapSetsTheFlagAndTheOtherStepsDoNothing) {
  UiRollout& rollout = UiRollout::shared();
  EXPECT_FALSE(rollout._liveSupported());
  testing::awaitTask(rollout.prefetch());
  testing::awaitTask(rollout.logExposure());
  testing::awaitTask(rollout.syncBackend());
  // A version-only rollout is parsed and discarded without touching the bootstrapped flag.
  rollout.onAnswer(Json{{"ui_rollout", {{"version", 1}}}});
  EXPECT_FALSE(rollout.bootstrapped());
  testing::awaitTask(rollout.bootstrap());
  EXPECT_TRUE(rollout.bootstrapped());
}

}  // namespace
}  // namespace ostrel::ui
