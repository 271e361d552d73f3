/*
 * Tests reading, normalising, writing, equality and hashing of the session snapshot. failureOf
 * turns fromJson's FormatException into its message, so a table of bad documents is checked
 * message by message. Normalisation cases check both the expected result and that normalising
 * twice changes nothing; the write test checks the exact compact text and that it reads back
 * equal.
 */
#include "ui/account/session_secret_snapshot.h"

#include <gtest/gtest.h>
#include <unordered_set>

namespace ostrel::ui {
namespace {

Json parse(const char* text) { return Json::parse(text); }

// The error message of fromJson, or "" when it succeeds.
std::string failureOf(const Json& document) {
  try {
    SessionSecretSnapshot::fromJson(document);
    return "";
  } catch (const FormatException& error) {
    return error.what();
  }
}

TEST(SessionSecretSnapshotTest, FromJsonRejectsEachWrongShapeWithItsMessage) {
  struct Case {
    const char* document;
    const char* message;
  };
  // Each case is a document and the message fromJson should give; the cases walk the checks in
  // fromJson's order, from shape and version through the three field groups to the candidates.
  const Case cases[] = {
      {R"([1,2])", "invalid secret snapshot"},
      {R"("text")", "invalid secret snapshot"},
      {R"({"version":2,"token":"t","config":"","candidates":[]})", "unsupported secret snapshot"},
      {R"({"token":"t","config":"","candidates":[]})", "unsupported secret snapshot"},
      {R"({"version":"1","token":"t","config":"","candidates":[]})", "unsupported secret snapshot"},
      {R"({"version":1,"token":"t","config":""})", "invalid secret snapshot fields"},
      {R"({"version":1,"token":null,"config":"","candidates":[]})", "invalid secret snapshot fields"},
      {R"({"version":1,"token":"t","config":7,"candidates":[]})", "invalid secret snapshot fields"},
      {R"({"version":1,"token":"t","config":"","candidates":[],"last_good_received_at":1.0})",
       "invalid secret snapshot fields"},
      {R"({"version":1,"token":"t","config":"","candidates":[],"last_good_max_wall_clock_seen":1e3})",
       "invalid secret snapshot fields"},
      {R"({"version":1,"token":"t","config":"","candidates":[],"last_good_received_at":18446744073709551615})",
       "invalid secret snapshot fields"},
      {R"({"version":1,"token":"t","config":"","candidates":[],"recovery_expires_at":1.5})",
       "invalid recovery snapshot fields"},
      {R"({"version":1,"token":"t","config":"","candidates":[],"recovery_bot_url":false})",
       "invalid recovery snapshot fields"},
      {R"({"version":1,"token":"t","config":"","candidates":[],"device_limit":"3"})", "invalid session state fields"},
      {R"({"version":1,"token":"t","config":"","candidates":[],"device_blocked":1})", "invalid session state fields"},
      {R"({"version":1,"token":"t","config":"","candidates":[],"device_tier":[]})", "invalid session state fields"},
      {R"({"version":1,"token":"t","config":"","candidates":["a",5]})", "invalid secret candidate"},
      // Checks run in a fixed order: the session fields before a bad candidate.
      {R"({"version":1,"token":"t","config":"","candidates":[5],"device_limit":"3"})", "invalid session state fields"},
      {R"({"version":1.0,"token":"t","config":"","candidates":[],"unknown":{"x":1}})", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(failureOf(parse(c.document)), c.message) << c.document;
}

// Null optional keys take the same defaults as absent ones; the empty candidate list still gains
// "A" because normalisation puts the active link first.
TEST(SessionSecretSnapshotTest, FromJsonFillsDefaultsForAbsentAndNullKeys) {
  const SessionSecretSnapshot read = SessionSecretSnapshot::fromJson(parse(
      R"({"version":1,"token":"t","config":"A","candidates":[],"recovery_bot_url":null,"device_tier":null})"));
  EXPECT_EQ(read.token, "t");
  EXPECT_EQ(read.configCandidates, QStringList{"A"});
  EXPECT_EQ(read.deviceTier, "free");
  EXPECT_EQ(read.deviceLimit, 1);
  EXPECT_FALSE(read.deviceBlocked);
  EXPECT_EQ(read.recoveryBotUrl, "");
  EXPECT_EQ(read.lastGoodReceivedAt, 0);

  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so an exact read proves the value
  // stays a 64-bit integer; the limit is the qint64 maximum, the largest that isInt64 allows.
  const SessionSecretSnapshot big = SessionSecretSnapshot::fromJson(parse(
      R"({"version":1,"token":"t","config":"A","candidates":[],"last_good_received_at":9007199254740993,)"
      R"("recovery_expires_at":-4,"device_limit":9223372036854775807})"));
  EXPECT_EQ(big.lastGoodReceivedAt, 9007199254740993LL);  // 64-bit, not squeezed through a double
  EXPECT_EQ(big.recoveryExpiresAt, -4);                   // the expiry is not clamped
  EXPECT_EQ(big.deviceLimit, 9223372036854775807LL);
}

TEST(SessionSecretSnapshotTest, NormalisationRules) {
  struct Case {
    const char* name;
    SessionSecretSnapshot in;
    SessionSecretSnapshot out;
  };
  // Each case is a name, an input and its normalised form; fields left out hold their defaults.
  const Case cases[] = {
      {"active link first, empties and repeats dropped",
       {.configLink = "A", .configCandidates = {"", "B", "A", "B"}},
       {.configLink = "A", .configCandidates = {"A", "B"}}},
      {"no link: candidates kept in order, marks dropped",
       {.configCandidates = {"B", "", "C", "B"}, .lastGoodReceivedAt = 50, .lastGoodMaxWallClockSeen = 90},
       {.configCandidates = {"B", "C"}}},
      {"received-at raises the mark",
       {.configLink = "A", .lastGoodReceivedAt = 100, .lastGoodMaxWallClockSeen = 40},
       {.configLink = "A", .configCandidates = {"A"}, .lastGoodReceivedAt = 100, .lastGoodMaxWallClockSeen = 100}},
      {"a higher mark stays",
       {.configLink = "A", .lastGoodReceivedAt = 100, .lastGoodMaxWallClockSeen = 140},
       {.configLink = "A", .configCandidates = {"A"}, .lastGoodReceivedAt = 100, .lastGoodMaxWallClockSeen = 140}},
      {"a received-at below 1 is none",
       {.configLink = "A", .lastGoodReceivedAt = -3, .lastGoodMaxWallClockSeen = 140},
       {.configLink = "A", .configCandidates = {"A"}}},
      {"tier and limit", {.deviceTier = "", .deviceLimit = 0}, {.deviceTier = "free", .deviceLimit = 1}},
      {"negative limit", {.deviceTier = "pro", .deviceLimit = -5}, {.deviceTier = "pro", .deviceLimit = 1}},
      {"token, bot link, expiry and flag untouched",
       {.token = " t ", .recoveryBotUrl = " u ", .recoveryExpiresAt = -9, .deviceBlocked = true},
       {.token = " t ", .recoveryBotUrl = " u ", .recoveryExpiresAt = -9, .deviceBlocked = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.in.normalized(), c.out);
    // Normalising an already normalised snapshot must change nothing.
    EXPECT_EQ(c.in.normalized().normalized(), c.in.normalized());
  }
}

// The sample is normalised first, so the candidates start with the active link, as the expected
// text shows.
TEST(SessionSecretSnapshotTest, ToJsonIsTheCompactDocumentInKeyOrderAndReadsBack) {
  const SessionSecretSnapshot sample = SessionSecretSnapshot{.token = "tok",
                                                             .configLink = "vless://a",
                                                             .configCandidates = {"vless://b"},
                                                             .lastGoodReceivedAt = 1700000000,
                                                             .lastGoodMaxWallClockSeen = 1700000100,
                                                             .recoveryBotUrl = "https://t.me/bot?start=x",
                                                             .recoveryExpiresAt = 1800000000,
                                                             .deviceBlocked = true,
                                                             .deviceTier = "pro",
                                                             .deviceLimit = 5}
                                           .normalized();
  EXPECT_EQ(sample.toJson().dump(),
            R"({"version":1,"token":"tok","config":"vless://a","candidates":["vless://a","vless://b"],)"
            R"("last_good_received_at":1700000000,"last_good_max_wall_clock_seen":1700000100,)"
            R"("recovery_bot_url":"https://t.me/bot?start=x","recovery_expires_at":1800000000,)"
            R"("device_blocked":true,"device_tier":"pro","device_limit":5})");
  // The written document reads back equal to the sample.
  EXPECT_EQ(SessionSecretSnapshot::fromJson(sample.toJson()), sample);
  // toJson writes the fields as they are.
  EXPECT_EQ(SessionSecretSnapshot{.deviceLimit = 0}.toJson()["device_limit"], 0);
}

TEST(SessionSecretSnapshotTest, EqualityHashAndCopyWith) {
  // The shared signed-out snapshot has the defaults and is already normalised.
  const SessionSecretSnapshot& empty = SessionSecretSnapshot::empty();
  EXPECT_EQ(empty.deviceTier, "free");
  EXPECT_EQ(empty.deviceLimit, 1);
  EXPECT_EQ(empty, empty.normalized());

  const SessionSecretSnapshot base{.token = "t", .configLink = "A", .configCandidates = {"A", "B"}};
  const SessionSecretSnapshot reordered{.token = "t", .configLink = "A", .configCandidates = {"B", "A"}};
  // Candidate order counts in equality, so these two differ.
  EXPECT_NE(base, reordered);
  EXPECT_EQ(base.hash(), SessionSecretSnapshot(base).hash());
  // The copy of base collapses into base, leaving base and reordered: two entries.
  std::unordered_set<SessionSecretSnapshot> set{base, SessionSecretSnapshot(base), reordered};
  EXPECT_EQ(set.size(), 2u);

  // Only the given fields change; the token and candidates are kept, and the limit of 0 shows
  // there is no normalisation.
  const SessionSecretSnapshot changed = base.copyWith({.configLink = "B", .deviceLimit = 0});
  EXPECT_EQ(changed.token, "t");
  EXPECT_EQ(changed.configLink, "B");
  EXPECT_EQ(changed.configCandidates, base.configCandidates);
  EXPECT_EQ(changed.deviceLimit, 0);  // copyWith does not normalise
  EXPECT_EQ(base.copyWith({}), base);
}

}  // namespace
}  // namespace ostrel::ui
