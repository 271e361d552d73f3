/*
 * Drives the exit-locations store through virtual time and a scripted fetcher, checking freshness,
 * Retry-After clamping, the 30 s minimum block, the shared request, and how stale or orphaned
 * answers are handled. A last fixture goes through the loopback backend to check the request the
 * default fetcher sends.
 */
#include "ui/connection/exit_locations_store.h"

#include <QList>
#include <gtest/gtest.h>
#include <stdexcept>

#include "ui/api/testing/api_loopback_fixture.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/settings/app_locale.h"

namespace ostrel::ui {
namespace {

using std::chrono::seconds;

// A fetcher whose answers the test gives: at once from `answer`, or, while
// `hold` is set, when the test completes the call's pending result.
struct FakeFetcher {
  // One recorded request, with the pending result the test may complete later.
  struct Call {
    QString token, selected;
    PendingResult<LocationsFetchResult> answer;
  };
  QList<Call> calls;
  bool hold = false;
  bool fail = false;
  LocationsFetchResult answer;

  // The throw happens before a call is recorded, so a failing fetcher leaves `calls` empty.
  static QCoro::Task<LocationsFetchResult> fetch(FakeFetcher* self, QString token, QString selected) {
    if (self->fail) throw std::runtime_error("no route");
    PendingResult<LocationsFetchResult> pending;
    self->calls.append({token, selected, pending});
    // Completing at once makes the store's settle callback run straight away.
    if (!self->hold) pending.complete(self->answer);
    auto wait = pending.result();
    co_return co_await wait;
  }
  ExitLocationsStore::Fetcher function() {
    return [this](QString token, QString selected) { return fetch(this, std::move(token), std::move(selected)); };
  }
};

// Each country is offered with an ok status and is not recommended; the TTL defaults to 120 s.
ExitLocations offering(QStringList codes, seconds ttl = seconds(120)) {
  ExitLocations locations{true, {}, ttl};
  for (const QString& code : codes) locations.countries.append({code, std::nullopt, ExitCountryStatus::ok, false});
  return locations;
}

// A 200 carrying the list and no Retry-After.
LocationsFetchResult ok(const ExitLocations& locations) { return {locations, 0, 200}; }
// A failed answer has no list; `retryAfter` is in seconds.
LocationsFetchResult failed(int status, qint64 retryAfter = 0) { return {std::nullopt, retryAfter, status}; }

class ExitLocationsStoreTest : public testing::QtAppTest {
 protected:
  ExitLocations refresh(QString token, QString selected = "") {
    return testing::awaitTask(store.refresh(std::move(token), std::move(selected)));
  }
  // `value()` throws on an unset time, so a missing block or freshness fails the test.
  seconds since(WallClock::time_point start, std::optional<WallClock::time_point> until) {
    return std::chrono::duration_cast<seconds>(until.value() - start);
  }

  VirtualTime time;
  FakeFetcher fetcher;
  // A fixed seed keeps the back-off jitter the same on every run.
  ExitLocationsStore store{time, fetcher.function(), ApiRandom(7)};
};

// With a TTL of 120 s, the list is still fresh at 119 s; at exactly 120 s, `freshUntil > now` is
// false, so the store asks again.
TEST_F(ExitLocationsStoreTest, SuccessIsPublishedAndKeptWhileFresh) {
  fetcher.answer = ok(offering({"DE", "NL"}, seconds(120)));
  EXPECT_EQ(refresh("tok", " nl "), offering({"DE", "NL"}));
  ASSERT_EQ(fetcher.calls.size(), 1);
  EXPECT_EQ(fetcher.calls[0].token, "tok");
  // " nl " reaches the fetcher normalised.
  EXPECT_EQ(fetcher.calls[0].selected, "NL");
  EXPECT_EQ(store.locations.value(), offering({"DE", "NL"}));
  EXPECT_EQ(store.freshUntil(), time.now() + seconds(120));
  EXPECT_FALSE(store.inFlight().has_value());

  time.advance(seconds(119));
  EXPECT_EQ(refresh("tok", "NL"), offering({"DE", "NL"}));
  EXPECT_EQ(fetcher.calls.size(), 1);
  time.advance(seconds(1));
  refresh("tok", "NL");
  EXPECT_EQ(fetcher.calls.size(), 2);
}

// Retry-After 5000 is cut to 600 s, and jitter of up to 25 % makes the block 600–750 s. At 599 s
// the store is still blocked; at 751 s it must ask again.
TEST_F(ExitLocationsStoreTest, RetryAfterIsCutTo600SecondsAndBlocksAtLeastThatLong) {
  const WallClock::time_point start = time.now();
  fetcher.answer = failed(429, 5000);
  EXPECT_EQ(refresh("tok"), ExitLocations::disabled());
  EXPECT_GE(since(start, store.blockedUntil()), seconds(600));
  EXPECT_LE(since(start, store.blockedUntil()), seconds(750));  // 600 s and at most 25 % more
  time.advance(seconds(599));
  refresh("tok");
  EXPECT_EQ(fetcher.calls.size(), 1);
  time.advance(seconds(152));
  refresh("tok");
  EXPECT_EQ(fetcher.calls.size(), 2);
}

// Each case gets its own clock, fetcher and store, so attempts start from zero.
TEST_F(ExitLocationsStoreTest, EveryKindOfFailureBlocksAtLeast30Seconds) {
  struct Case {
    const char* what;
    bool fail;
    LocationsFetchResult answer;
  };
  const Case cases[] = {
      {"the fetcher throws", true, {}},
      {"no answer", false, failed(-1)},
      {"a 200 whose body was not an object", false, {std::nullopt, 0, 200}},
      {"a 503 without Retry-After", false, failed(503)},
      {"a 404", false, failed(404)},
  };
  for (const Case& c : cases) {
    VirtualTime clock;
    FakeFetcher source;
    ExitLocationsStore fresh(clock, source.function(), ApiRandom(3));
    source.fail = c.fail;
    source.answer = c.answer;
    EXPECT_EQ(testing::awaitTask(fresh.refresh("tok", "")), ExitLocations::disabled()) << c.what;
    EXPECT_GE(since(clock.now(), fresh.blockedUntil()), seconds(30)) << c.what;
    EXPECT_EQ(fresh.backoff().attempts(), 1) << c.what;
    EXPECT_FALSE(fresh.freshUntil().has_value()) << c.what;
  }
}

// `_fetch` is called directly to get past the freshness check. The answer is still fresh, so the
// failure leaves it published.
TEST_F(ExitLocationsStoreTest, FailureKeepsAFreshAnswerAndDropsAnExpiredOne) {
  fetcher.answer = ok(offering({"DE"}, seconds(60)));
  refresh("tok");
  fetcher.answer = failed(503);
  // Asked directly while the answer is still fresh: the countries stay.
  EXPECT_EQ(testing::awaitTask(store._fetch("tok", "")), offering({"DE"}, seconds(60)));
  EXPECT_EQ(store.locations.value(), offering({"DE"}, seconds(60)));
  EXPECT_TRUE(store.freshUntil().has_value());

  // At 61 s the 60 s TTL has passed, and so has the failure's block of 30 s plus at most 25 %.
  // That makes three calls: the first refresh, the direct fetch and this one.
  time.advance(seconds(61));  // expired and no longer blocked
  EXPECT_EQ(refresh("tok"), ExitLocations::disabled());
  EXPECT_EQ(store.locations.value(), ExitLocations::disabled());
  // The disabled default itself carries a 60 s TTL, so this still matches it.
  EXPECT_EQ(store.locations.value().ttl, seconds(60));
  EXPECT_FALSE(store.locations.value().enabled);
  EXPECT_FALSE(store.freshUntil().has_value());
  EXPECT_EQ(fetcher.calls.size(), 3);
}

TEST_F(ExitLocationsStoreTest, NewSelectionAsksAtOnceEvenWhileBlocked) {
  fetcher.answer = failed(429, 300);
  refresh("tok", "DE");
  // "de" normalises to the same "DE", so the 300 s block still holds.
  refresh("tok", "de");  // the same code: still blocked
  EXPECT_EQ(fetcher.calls.size(), 1);
  fetcher.answer = ok(offering({"FR"}));
  EXPECT_EQ(refresh("tok", "FR"), offering({"FR"}));
  ASSERT_EQ(fetcher.calls.size(), 2);
  EXPECT_EQ(fetcher.calls[1].selected, "FR");
  EXPECT_EQ(store.selected(), "FR");
}

// With `hold` set, the first call stays pending; the second refresh finds it in flight and shares
// it.
TEST_F(ExitLocationsStoreTest, ConcurrentRefreshesShareOneRequest) {
  fetcher.hold = true;
  auto first = store.refresh("tok", "DE");
  auto second = store.refresh("tok", "DE");
  ASSERT_EQ(fetcher.calls.size(), 1);
  ASSERT_TRUE(store.inFlight().has_value());
  fetcher.calls[0].answer.complete(ok(offering({"DE"})));
  EXPECT_EQ(testing::awaitTask(std::move(first)), offering({"DE"}));
  EXPECT_EQ(testing::awaitTask(std::move(second)), offering({"DE"}));
  // Settling clears the shared request through the store's callback.
  EXPECT_FALSE(store.inFlight().has_value());
  EXPECT_EQ(fetcher.calls.size(), 1);
}

TEST_F(ExitLocationsStoreTest, NewTokenClearsTheStoreAndItsBackoff) {
  fetcher.answer = ok(offering({"DE"}));
  refresh("old");
  fetcher.answer = failed(503);
  testing::awaitTask(store._fetch("old", ""));
  EXPECT_EQ(store.backoff().attempts(), 1);
  ASSERT_TRUE(store.blockedUntil().has_value());

  fetcher.hold = true;
  auto pending = store.refresh("new", "");
  // Three calls: the first refresh, the direct fetch, and this one, which the old token's block
  // did not stop.
  EXPECT_EQ(fetcher.calls.size(), 3);  // not blocked for the new token
  EXPECT_EQ(store.locations.value(), ExitLocations::disabled());
  EXPECT_EQ(store.backoff().attempts(), 0);
  EXPECT_FALSE(store.freshUntil().has_value());
  EXPECT_EQ(store.token(), "new");
  fetcher.calls[2].answer.complete(ok(offering({"NL"})));
  EXPECT_EQ(testing::awaitTask(std::move(pending)), offering({"NL"}));
}

TEST_F(ExitLocationsStoreTest, LateAnswerForAnOldSelectionOrTokenIsDropped) {
  fetcher.hold = true;
  auto forGermany = store.refresh("tok", "DE");
  // The new selection drops DE's request from the store and starts a second one.
  auto forFrance = store.refresh("tok", "FR");
  ASSERT_EQ(fetcher.calls.size(), 2);
  fetcher.calls[0].answer.complete(ok(offering({"DE"})));
  // The DE answer no longer matches the selection, so it yields the published value, which is
  // still disabled.
  EXPECT_EQ(testing::awaitTask(std::move(forGermany)), ExitLocations::disabled());
  EXPECT_EQ(store.locations.value(), ExitLocations::disabled());
  EXPECT_EQ(store.inFlight().has_value(), true);  // France's request still runs
  fetcher.calls[1].answer.complete(ok(offering({"FR"})));
  EXPECT_EQ(testing::awaitTask(std::move(forFrance)), offering({"FR"}));

  auto forOldToken = store.refresh("tok", "NL");
  // The new token clears the store, so the old token's NL answer is dropped and the new one meets
  // a 503.
  auto forNewToken = store.refresh("other", "NL");
  fetcher.calls[2].answer.complete(ok(offering({"NL"})));
  EXPECT_EQ(testing::awaitTask(std::move(forOldToken)), ExitLocations::disabled());
  EXPECT_EQ(store.token(), "other");
  fetcher.calls[3].answer.complete(failed(503));
  EXPECT_EQ(testing::awaitTask(std::move(forNewToken)), ExitLocations::disabled());
}

TEST_F(ExitLocationsStoreTest, EmptyTokenClearsWithoutAsking) {
  fetcher.answer = ok(offering({"DE"}));
  refresh("tok", "DE");
  EXPECT_EQ(refresh(""), ExitLocations::disabled());
  EXPECT_EQ(store.token(), "");
  EXPECT_EQ(store.selected(), "");
  EXPECT_EQ(store.locations.value(), ExitLocations::disabled());
  // The empty token never reaches the fetcher.
  EXPECT_EQ(fetcher.calls.size(), 1);
}

// The request outlives its store; `_alive` expiring makes it return the disabled default without
// touching freed members.
TEST_F(ExitLocationsStoreTest, AnswerAfterTheStoreIsGoneIsIgnored) {
  FakeFetcher source;
  source.hold = true;
  auto store = std::make_unique<ExitLocationsStore>(time, source.function(), ApiRandom(1));
  auto pending = store->refresh("tok", "");
  store.reset();
  source.calls[0].answer.complete(ok(offering({"DE"})));
  EXPECT_EQ(testing::awaitTask(std::move(pending)), ExitLocations::disabled());
}

// Points the system locale somewhere else for a test and restores it afterwards.
class ExitLocationsStoreBackendTest : public testing::ApiLoopbackTest {
 protected:
  void TearDown() override {
    systemLocaleSource = savedLocale;
    ApiLoopbackTest::TearDown();
  }
  std::function<LocaleCode()> savedLocale = systemLocaleSource;
};

TEST_F(ExitLocationsStoreBackendTest, ByDefaultAsksTheBackendInTheAppLanguage) {
  systemLocaleSource = [] { return LocaleCode::fromName(u"ru_RU"); };
  // The refresh for FR is expected to meet the second, rate-limited answer.
  primary.on("GET", "/api/locations",
             testing::LoopbackReply::json(200, R"({"enabled": true, "ttl": 120, "countries": [{"code": "de"}]})"));
  primary.on("GET", "/api/locations",
             testing::LoopbackReply::json(429, "{}", {{"Retry-After", "5000"}}));
  VirtualTime time;
  ExitLocationsStore store(time);
  EXPECT_EQ(testing::awaitTask(store.refresh("tok", " nl ")), offering({"DE"}));
  ASSERT_EQ(requests().size(), 1);
  // The selection arrives trimmed and upper-cased, and the ru_RU locale becomes lang=ru.
  EXPECT_EQ(requests()[0].target, "/api/locations?selected=NL&lang=ru");
  EXPECT_EQ(requests()[0].header("Authorization"), "Bearer tok");

  const WallClock::time_point start = time.now();
  // FR is a new selection, so the store asks even though the DE list is still fresh.
  EXPECT_EQ(testing::awaitTask(store.refresh("tok", "FR")), ExitLocations::disabled());
  EXPECT_GE(store.blockedUntil().value() - start, seconds(600));
}

}  // namespace
}  // namespace ostrel::ui
