/*
 * Tests the message center against a loopback server answering GET /api/messages and an in-memory
 * preferences store, on virtual time. Each test sets the answer, awaits a fetch, and checks the
 * parsed messages, the popup and banner picks, and the per-id statistics kept in memory and as
 * JSON under "msgStats". useStore rebuilds settings and the center over a given store, so passing
 * it the values stored so far plays a restart. Format errors throw from fetch, while a missing
 * token or a failed request yields an empty list.
 */
#include "ui/messages/message_center.h"

#include <gtest/gtest.h>

#include "platform/prefs/fake_backend.h"
#include "ui/api/testing/api_loopback_fixture.h"
#include "ui/foundation/preferences.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/settings/settings.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;

class MessageCenterTest : public testing::ApiLoopbackTest {
 protected:
  void SetUp() override {
    ApiLoopbackTest::SetUp();
    useStore({});
  }
  // The center is released first, while its store is still installed; the global backend and
  // settings are cleared afterwards so the next test starts from nothing.
  void TearDown() override {
    center.reset();
    Preferences::useBackend(nullptr);
    Settings::_resetForTests();
    ApiLoopbackTest::TearDown();
  }

  // A fresh store holding `values` and a center over it, as a new process sees them.
  void useStore(platform::prefs::Values values) {
    prefs = std::make_shared<platform::prefs::FakeBackend>(std::move(values));
    Preferences::useBackend(prefs);
    Settings::_resetForTests();
    // Settings are reset and loaded from the new backend before the center exists, so flags such
    // as locationPickerAllowed start from this store.
    awaitTask(Settings::init());
    // The token callback answers "tok", which the first test checks as the Bearer header of the
    // request.
    center = std::make_unique<MessageCenter>(time, MessageCenter::defaultFetcher(), [] { return QString("tok"); });
  }
  // A later call replaces the reply, which the tests use to change what the next fetch sees.
  void answer(const QByteArray& body) { primary.on("GET", "/api/messages", testing::LoopbackReply::json(200, body)); }
  QList<AppMessage> fetch() { return awaitTask(center->fetch()); }
  static QStringList ids(const QList<AppMessage>& messages) {
    QStringList out;
    for (const auto& m : messages) out << m.id;
    return out;
  }
  qint64 nowSeconds() const { return time.nowMs() / 1000; }

  VirtualTime time;
  std::shared_ptr<platform::prefs::FakeBackend> prefs;
  std::unique_ptr<MessageCenter> center;
};

// Both entries carry max_show 1: m1 is a modal, so it is the popup pick, and b1 has no type, so it
// defaults to a banner. One markShown brings m1's count to 1, which reaches the limit.
TEST_F(MessageCenterTest, MaxShowOnceIsPickedOnceAndStoredWithTheRequestAuthorised) {
  answer(R"({"segment":"s1","bucket":"b1","messages":[
    {"id":"m1","type":"modal","title":"Hi","rules":{"max_show":1}},
    {"id":"b1","rules":{"max_show":1}}]})");
  const auto messages = fetch();
  ASSERT_EQ(ids(messages), (QStringList{"m1", "b1"}));
  EXPECT_EQ(center->segment(), "s1");
  EXPECT_EQ(center->bucket(), "b1");
  EXPECT_EQ(primary.requests().value(0).header("Authorization"), "Bearer tok");

  EXPECT_EQ(center->pickPopup(messages)->id, "m1");
  EXPECT_EQ(center->pickBanner(messages)->id, "b1");
  awaitTask(center->markShown("m1"));
  EXPECT_FALSE(center->pickPopup(messages));
  EXPECT_EQ(center->stats().value("m1").shown, 1);
  EXPECT_EQ(center->stats().value("m1").lastShown, nowSeconds());

  // The statistics survive into the next process.
  useStore(prefs->Stored());
  answer(R"({"messages":[{"id":"m1","type":"modal","rules":{"max_show":1}}]})");
  EXPECT_FALSE(center->pickPopup(fetch()));
}

// old was first seen 7200 s ago, beyond its ttl of 3600, so it is dropped, yet its stored
// firstSeen is kept rather than reset; new is first seen now and stays.
TEST_F(MessageCenterTest, TtlCountsFromTheFirstSightingAndStatisticsStay) {
  const qint64 twoHoursAgo = nowSeconds() - 7200;
  useStore({{"msgStats", QString(R"({"old":{"f":%1,"n":0,"l":0,"a":false,"d":false}})").arg(twoHoursAgo)}});
  answer(R"({"messages":[{"id":"old","rules":{"ttl":3600}},{"id":"new","rules":{"ttl":3600}}]})");
  EXPECT_EQ(ids(fetch()), (QStringList{"new"}));
  EXPECT_EQ(center->stats().value("old").firstSeen, twoHoursAgo);
  EXPECT_EQ(center->stats().value("new").firstSeen, nowSeconds());
}

// Only ids in the latest answer keep statistics: gone is pruned even though it was dismissed, and
// the id holding a quote, a backslash and a newline is written and parsed back intact.
TEST_F(MessageCenterTest, StatisticsOfIdsTheBackendNoLongerSendsGo) {
  answer(R"({"messages":[{"id":"kept"},{"id":"gone"}]})");
  fetch();
  awaitTask(center->markShown("kept"));
  awaitTask(center->markDismissed("gone"));
  answer(R"({"messages":[{"id":"kept"},{"id":"new"},{"id":"q\"\\\n"}]})");
  fetch();
  EXPECT_EQ(center->stats().size(), 3);
  EXPECT_TRUE(center->stats().contains("q\"\\\n")) << "an id that JSON escapes";
  EXPECT_EQ(center->stats().value("kept").shown, 1);
  EXPECT_FALSE(center->stats().contains("gone"));
  const Json stored = Json::parse(std::get<QString>(prefs->Stored().at("msgStats")).toStdString());
  EXPECT_FALSE(stored.contains("gone"));
  EXPECT_EQ(stored["kept"]["n"], 1);
  EXPECT_EQ(stored["q\"\\\n"]["f"], nowSeconds());

  // A failed request keeps what was known.
  primary.on("GET", "/api/messages", testing::LoopbackReply::json(500, R"({"error":"x"})"));
  fetch();
  EXPECT_EQ(center->stats().size(), 3);
}

// The answer is read and sighted in workers: a mark that comes meanwhile is
// neither lost in memory nor in the store.
TEST_F(MessageCenterTest, AMarkWhileAFetchIsUnderWayHolds) {
  answer(R"({"messages":[{"id":"kept"}]})");
  fetch();
  answer(R"({"messages":[{"id":"kept"},{"id":"new"}]})");
  // Started but not yet awaited, so the dismissal below lands while the answer is still being
  // processed.
  auto fetching = center->fetch();
  awaitTask(center->markDismissed("kept"));
  EXPECT_EQ(ids(awaitTask(std::move(fetching))), (QStringList{"kept", "new"}));
  EXPECT_TRUE(center->stats().value("kept").dismissed);
  EXPECT_EQ(center->stats().value("new").firstSeen, nowSeconds());
  // The store write finishes asynchronously, so the loop runs until both the new sighting and
  // kept's d flag have reached it.
  ASSERT_TRUE(testing::runLoopUntil([&] {
    const Json stored = Json::parse(std::get<QString>(prefs->Stored().at("msgStats")).toStdString());
    return stored.contains("new") && stored["kept"]["d"] == true;
  }));
}

// The 3000 ids arrive in descending order, m2999 first; the stored object comes back ordered by id
// as strings, so m1 follows m0. After a restart the same answer keeps all 3000 entries with their
// first sightings.
TEST_F(MessageCenterTest, ManyIdsAreStoredSortedAndReadBack) {
  std::string body = R"({"messages":[)";
  for (int i = 2999; i >= 0; --i) body += (i == 2999 ? "" : ",") + std::string(R"({"id":"m)") + std::to_string(i) + R"("})";
  body += "]}";
  answer(QByteArray::fromStdString(body));
  EXPECT_EQ(fetch().size(), 3000);
  const QString stored = std::get<QString>(prefs->Stored().at("msgStats"));
  const Json all = Json::parse(stored.toStdString());
  ASSERT_EQ(all.size(), 3000u);
  EXPECT_EQ(all.begin().key(), "m0");
  EXPECT_EQ(std::next(all.begin()).key(), "m1") << "sorted by id";
  EXPECT_EQ(all["m7"], Json::parse(QString(R"({"f":%1,"n":0,"l":0,"a":false,"d":false})").arg(nowSeconds()).toStdString()));
  useStore(prefs->Stored());
  answer(QByteArray::fromStdString(body));
  fetch();
  EXPECT_EQ(center->stats().size(), 3000);
  EXPECT_EQ(center->stats().value("m2999").firstSeen, nowSeconds());
}

// Priorities are cut toward zero, 2.9 becoming 2, then ordered high to low with ties in answer
// order: b and d at 5, then a and c at 2. The empty id and the bare number 7 are dropped.
TEST_F(MessageCenterTest, PriorityIsCutAndEqualPrioritiesKeepTheAnswersOrder) {
  answer(R"({"messages":[{"id":"a","priority":2.9},{"id":"b","priority":5},{"id":"c","priority":2},
    {"id":"d","priority":5},{"id":"","priority":9},7]})");
  const auto messages = fetch();
  EXPECT_EQ(ids(messages), (QStringList{"b", "d", "a", "c"}));
  EXPECT_EQ(messages.value(2).priority, 2);
}

// Types match case-sensitively, so "Banner" and "Modal" are neither kind; only z, with no type,
// falls back to banner.
TEST_F(MessageCenterTest, OnlyKnownTypesInTheirExactSpellingAreShown) {
  answer(R"({"messages":[{"id":"x","type":"Banner"},{"id":"y","type":"Modal"},{"id":"z"}]})");
  const auto messages = fetch();
  EXPECT_EQ(center->pickBanner(messages)->id, "z") << "no type makes a banner";
  EXPECT_FALSE(center->pickPopup(messages));
}

// A non-boolean flag leaves the setting at true; a boolean false is applied and stored, and the
// unknown flag "other" does not fail the fetch.
TEST_F(MessageCenterTest, LocationPickerFlagMustBeABoolean) {
  answer(R"({"flags":{"location_picker":"no"}})");
  fetch();
  EXPECT_TRUE(Settings::locationPickerAllowed.value());
  answer(R"({"flags":{"location_picker":false,"other":1}})");
  fetch();
  EXPECT_FALSE(Settings::locationPickerAllowed.value());
  EXPECT_EQ(std::get<bool>(prefs->Stored().at("locationPickerAllowed")), false);
}

// Each body has one field of the wrong JSON type: a numeric title, an array for rules, a numeric
// segment, a number in the gradient.
TEST_F(MessageCenterTest, AWrongTypeFailsTheWholeFetch) {
  for (const char* body : {R"({"messages":[{"id":"a","title":3}]})", R"({"messages":[{"id":"a","rules":[]}]})",
                           R"({"segment":1,"messages":[]})", R"({"messages":[{"id":"a","gradient":["#fff",2]}]})"}) {
    SCOPED_TRACE(body);
    answer(body);
    EXPECT_THROW(fetch(), MessageFormatError);
  }
}

// show_after and cooldown are in seconds, and dismissed or actioned messages stay ineligible.
// After 600 s the cooldown ends; after 87,000 s in all, later passes its 86,400 s.
TEST_F(MessageCenterTest, EligibilityRules) {
  answer(R"({"messages":[{"id":"later","rules":{"show_after":86400}},
    {"id":"cool","rules":{"cooldown":600}},{"id":"gone"},{"id":"used"}]})");
  const auto messages = fetch();
  awaitTask(center->markDismissed("gone"));
  awaitTask(center->markActioned("used"));
  awaitTask(center->markShown("cool"));
  auto eligible = [&](int i) { return center->_eligible(messages.value(i)); };
  EXPECT_FALSE(eligible(0));
  EXPECT_FALSE(eligible(1));
  EXPECT_FALSE(eligible(2));
  EXPECT_FALSE(eligible(3));
  time.advance(600s);
  EXPECT_TRUE(eligible(1));
  time.advance(86400s);
  EXPECT_TRUE(eligible(0));
}

// Unparseable stored statistics are read as empty, and the next write stores a fresh record for m.
TEST_F(MessageCenterTest, UnreadableStatisticsAreReplacedAtTheNextStore) {
  useStore({{"msgStats", QString("{not json")}});
  answer(R"({"messages":[{"id":"m"}]})");
  EXPECT_EQ(ids(fetch()), (QStringList{"m"}));
  const QString stored = std::get<QString>(prefs->Stored().at("msgStats"));
  EXPECT_EQ(Json::parse(stored.toStdString()),
            Json::parse(QString(R"({"m":{"f":%1,"n":0,"l":0,"a":false,"d":false}})").arg(nowSeconds()).toStdString()));
}

// Out-of-range numbers are clamped to ±1,000,000,000,000, while -5 is kept as is. m's clamped
// first sighting lies far beyond its 3600 s ttl, so only k, whose show_after of 10 s has long
// passed, remains.
TEST_F(MessageCenterTest, OutOfRangeStatisticsAreClampedNotCast) {
  useStore({{"msgStats", QString(R"({"m":{"f":-9223372036854775808,"n":1e300,"l":18446744073709551615},
                                      "k":{"f":-1e300,"n":-5,"l":-1e300}})")}});
  answer(R"({"messages":[{"id":"m","rules":{"ttl":3600,"cooldown":60}},{"id":"k","rules":{"show_after":10}}]})");
  EXPECT_EQ(ids(fetch()), (QStringList{"k"})) << "a first sighting 30,000 years ago is past any time to live";
  EXPECT_EQ(center->stats().value("m"), (MessageCenter::Stat{-1'000'000'000'000, 1'000'000'000'000,
                                                             1'000'000'000'000, false, false}));
  EXPECT_EQ(center->stats().value("k"), (MessageCenter::Stat{-1'000'000'000'000, -5, -1'000'000'000'000, false, false}));
}

// With an empty token no request is sent at all; a 500 answer also yields an empty list rather
// than a throw.
TEST_F(MessageCenterTest, NoTokenOrNoAnswerGivesNoMessages) {
  center = std::make_unique<MessageCenter>(time, MessageCenter::defaultFetcher(), [] { return QString(); });
  EXPECT_TRUE(fetch().isEmpty());
  EXPECT_EQ(primary.hits(), 0);
  center = std::make_unique<MessageCenter>(time, MessageCenter::defaultFetcher(), [] { return QString("tok"); });
  primary.on("GET", "/api/messages", testing::LoopbackReply::json(500, R"({"error":"x"})"));
  EXPECT_TRUE(fetch().isEmpty());
}

// Without a type the message is a banner, a null title reads as empty, the gradient keeps its
// entries as given with or without '#', and expires_at 1700000000.7 is cut to 1700000000.
TEST(AppMessageTest, FieldsDefaultsAndExpiry) {
  const AppMessage m = AppMessage::fromJson(Json::parse(
      R"({"id":"m","cta_action":"url","deeplink":"https://x.example","gradient":["FF0000","#00FF00"],
          "data":{"expires_at":1700000000.7},"title":null})"));
  EXPECT_EQ(m.type, "banner");
  EXPECT_EQ(m.ctaAction, QString("url"));
  EXPECT_EQ(m.gradient, (QStringList{"FF0000", "#00FF00"}));
  EXPECT_EQ(m.expiresAt(), 1700000000);
  EXPECT_EQ(m.title, "");
  EXPECT_TRUE(AppMessage::updateStoreUri().startsWith("https://"));
  EXPECT_TRUE(AppMessage::updateStoreUri().endsWith("/download/"));
}

// Values past the range clamp to ±1,000,000,000,000, -2.5 cuts toward zero to -2, and a number
// written as a string gives 0.
TEST(AppMessageTest, OutOfRangeExpiryIsClampedNotCast) {
  const std::pair<const char*, qint64> cases[] = {
      {"1e300", 1'000'000'000'000},          {"-1e300", -1'000'000'000'000},
      {"18446744073709551615", 1'000'000'000'000}, {"-9223372036854775808", -1'000'000'000'000},
      {"9223372036854775807", 1'000'000'000'000},  {"-2.5", -2},
      {"\"1700000000\"", 0},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value);
    const AppMessage m = AppMessage::fromJson(parseJson(std::string(R"({"id":"m","data":{"expires_at":)") + value + "}}"));
    EXPECT_EQ(m.expiresAt(), expected);
  }
}

}  // namespace
}  // namespace ostrel::ui
