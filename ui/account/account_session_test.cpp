// The session chain and the session operations of Account, over the fake
// secure store and an in-memory preferences backend.
#include <gtest/gtest.h>

#include "ui/account/account.h"
#include "ui/account/testing/account_test_env.h"
#include "ui/foundation/pending_result.h"

namespace ostrel::ui {
namespace {

using Mode = testing::FakeSecureStorage::Mode;
using testing::awaitTask;

// The fixture adds nothing. Each test seeds preferences with useBackend if needed, then calls
// start().
class AccountSessionTest : public testing::AccountTestEnv {};

TEST_F(AccountSessionTest, SignInStoresTheDocumentThenTheThreePreferences) {
  start();
  EXPECT_FALSE(Account::loggedIn());
  EXPECT_EQ(Account::captureSession(), std::nullopt);
  signIn("acc-1", "tok", "A");

  EXPECT_TRUE(Account::loggedIn());
  EXPECT_EQ(Account::token(), "tok");
  EXPECT_EQ(Account::configCandidates(), QStringList{"A"});
  // Sign-in stamps the received-at mark with the fake clock's current seconds.
  EXPECT_EQ(Account::lastGoodReceivedAt(), nowSeconds());
  EXPECT_EQ(Account::deviceTier(), "pro");
  EXPECT_EQ(Account::deviceLimit(), 3);
  EXPECT_EQ(Account::accountId(), "acc-1");
  EXPECT_EQ(Account::authMethod(), "email");
  // The stored secure document must be exactly the encoding of the in-memory snapshot.
  EXPECT_EQ(document(), documentOf(Account::_sessionSecrets()));
  const auto prefs = storedPrefs();
  EXPECT_EQ(prefs.at("loggedIn"), platform::prefs::Value(true));
  EXPECT_EQ(prefs.at("accountId"), platform::prefs::Value(QString("acc-1")));
}

TEST_F(AccountSessionTest, LoggedInNeedsBothTheFlagAndAToken) {
  // The logged-in flag alone is not enough. With no token, startup's migration writes the empty
  // document and the account reads as signed out.
  useBackend({{"loggedIn", true}});
  start();  // a fresh installation: an empty document
  EXPECT_EQ(document(), documentOf(SessionSecretSnapshot::empty()));
  EXPECT_FALSE(Account::loggedIn());
  EXPECT_EQ(Account::captureSession(), std::nullopt);
}

TEST_F(AccountSessionTest, SignInToAnotherAccountResetsTheRetryBrakeOnce) {
  struct Case {
    const char* name;
    platform::prefs::Values stored;
    QString accountId;
    int resets;
  };
  // A reset happens only when a different account id was stored before and the new id is
  // non-empty. A first sign-in, the same id, or an empty id each give zero resets.
  const Case cases[] = {
      {"first sign-in", {}, "acc-2", 0},
      {"same account", {{"accountId", QString("acc-1")}}, "acc-1", 0},
      {"another account", {{"accountId", QString("acc-1")}}, "acc-2", 1},
      {"no id from the backend", {{"accountId", QString("acc-1")}}, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    useBackend(c.stored);
    start();
    // Calls made during start() are cleared so that only the sign-in is counted.
    engine->calls.clear();
    signIn(c.accountId);
    EXPECT_EQ(engine->count("resetRetryBrake"), c.resets);
    // Changing accounts resets the retry brake but never stops the engine.
    EXPECT_EQ(engine->count("stop"), 0);
  }
}

TEST_F(AccountSessionTest, AVerifiedWriteThatIsDroppedEndsTheSessionInMemory) {
  start();
  signIn();
  const QString stored = *document();
  // In this mode the store accepts writes without keeping them, so the verified write cannot prove
  // its document and throws.
  storage.setMode(Mode::kDropWrites);
  try {
    awaitTask(Account::saveConfig("B"));
    FAIL() << "a dropped write passed";
  } catch (const SessionSecretStateError& error) {
    EXPECT_STREQ(error.what(), "secure session write failed");
  }
  // The failed proof ends the session in memory, even though the store still holds the previous
  // document.
  EXPECT_EQ(Account::_sessionSecrets(), SessionSecretSnapshot::empty());
  EXPECT_FALSE(Account::loggedIn());
  EXPECT_EQ(document(), stored);  // the store keeps what it last accepted

  // A sign-in whose document cannot be proved leaves the preferences alone.
  useBackend({});
  start();
  EXPECT_THROW(signIn("acc-2", "other"), SessionSecretStateError);
  EXPECT_EQ(Account::token(), "");
  // The sign-in throws before its preference writes, so neither the flag nor the auth method is
  // stored.
  EXPECT_FALSE(storedKey("loggedIn"));
  EXPECT_FALSE(storedKey("authMethod"));
}

TEST_F(AccountSessionTest, SignOutWithAFailingDeleteLeavesExactlyTheEmptyDocument) {
  start();
  signIn();
  // Only deletes fail here. The test shows the sign-out still leaves the empty document in the
  // store.
  storage.setMode(Mode::kFailDelete);
  awaitTask(Account::_clearSession());
  EXPECT_EQ(document(), documentOf(SessionSecretSnapshot::empty()));
  const auto prefs = storedPrefs();
  // With the empty document in place, no pending marker is left, and the account id is gone while
  // the flag is stored as false.
  EXPECT_FALSE(prefs.contains("sessionSecretClearPending"));
  EXPECT_FALSE(prefs.contains("accountId"));
  EXPECT_EQ(prefs.at("loggedIn"), platform::prefs::Value(false));
}

TEST_F(AccountSessionTest, AFailedClearKeepsThePendingFlagForTheNextStart) {
  useBackend({{"connectRacePolicy", QString("{}")}, {"country", QString("DE")}, {"retryBrakeCursor", QString("c")},
              {"probePolicy", QString("{}")}, {"nativeFailoverSequence", qint64(4)}});
  start();
  signIn();
  // Writing the empty document fails, so the old session document stays. The pending flag then
  // makes the next init finish the sign-out before loading anything.
  storage.setMode(Mode::kFailWrite);
  awaitTask(Account::_clearSession());
  EXPECT_EQ(Account::token(), "");
  const auto prefs = storedPrefs();
  EXPECT_EQ(prefs.at("sessionSecretClearPending"), platform::prefs::Value(true));
  EXPECT_EQ(prefs.at("loggedIn"), platform::prefs::Value(false));
  // Session-bound preferences are removed even though the secure clear failed.
  for (const char* gone : {"accountId", "authMethod", "retryBrakeCursor", "probePolicy", "nativeFailoverSequence"}) {
    EXPECT_FALSE(prefs.contains(gone)) << gone;
  }
  // The connect race policy and the country outlive a sign-out.
  for (const char* kept : {"connectRacePolicy", "country"}) EXPECT_TRUE(prefs.contains(kept)) << kept;
  EXPECT_NE(document(), documentOf(SessionSecretSnapshot::empty()));  // the old session is still stored
}

TEST_F(AccountSessionTest, AChangeQueuedBeforeASignOutDoesNothingInItsTurn) {
  start();
  signIn();
  // Hold the chain so the change waits behind a task.
  PendingResult<void> gate;
  // The held task occupies the head of the chain until the gate completes, so the next two
  // requests queue behind it in order.
  auto held = Account::_enqueueSessionMutation([gate] { return gate.result(); });
  auto change = Account::saveConfig("B");
  auto clear = Account::_clearSession();
  // The write count is taken before anything queued has run.
  const int writes = storage.writes;
  gate.complete();
  awaitTask(std::move(held));
  awaitTask(std::move(change));
  awaitTask(std::move(clear));
  // The change ran after the clear had ended the session, so it wrote nothing and the link reads
  // empty.
  EXPECT_EQ(Account::configLink(), "");
  EXPECT_EQ(storage.writes, writes + 1);  // only the clear's empty document
  // Together with the failing-delete test, this shows the clear writes the empty document and then
  // deletes it. With a working delete, no document remains.
  EXPECT_EQ(document(), std::nullopt);
}

// A secret backend whose writes wait for a gate while one is set.
class GatedSecrets final : public SecretStorageBackend {
 public:
  // Read answers from the map, with nullopt for an unknown key.
  QCoro::Task<std::optional<QString>> read(QString key) const override {
    auto it = values.find(key);
    co_return it == values.end() ? std::nullopt : std::optional<QString>(it->second);
  }
  // While a gate is set, each write waits for it before storing, which lets a test hold a write
  // mid-flight.
  QCoro::Task<void> write(QString key, QString value) const override {
    if (gate) {
      auto wait = gate->result();
      co_await wait;
    }
    values[key] = value;
  }
  QCoro::Task<void> remove(QString key) const override {
    values.erase(key);
    co_return;
  }

  // These are mutable because the backend's methods are const overrides.
  mutable std::map<QString, QString> values;
  std::optional<PendingResult<void>> gate;
};

TEST_F(AccountSessionTest, AWriteThatFinishesAfterTheSessionEndedIsNotApplied) {
  auto secrets = std::make_shared<GatedSecrets>();
  // The fake clock and the gated backend are injected, and init is awaited directly instead of
  // calling start().
  Account::setUpForTests({.time = &time, .secrets = secrets});
  awaitTask(Account::init());
  signIn();
  const auto session = *Account::captureSession();
  // The gate is set only after sign-in, so the sign-in's writes were not held.
  secrets->gate.emplace();
  auto change = Account::saveConfigForSession(session, "B");  // waits inside its write
  auto clear = Account::_clearSession();  // in memory at once; the stored clear queues behind
  EXPECT_EQ(Account::token(), "");
  // A copy of the gate is kept before the optional is reset. Writes queued later, such as the
  // clear's, then pass straight through, and completing the copy releases the held write.
  PendingResult<void> gate = *secrets->gate;
  secrets->gate.reset();
  gate.complete();
  // The held write finishes after the session ended, so the change reports false.
  EXPECT_FALSE(awaitTask(std::move(change)));
  awaitTask(std::move(clear));
  EXPECT_EQ(Account::_sessionSecrets(), SessionSecretSnapshot::empty());
  // Once the clear has run, no session document is left under the secrets key.
  EXPECT_FALSE(secrets->values.contains(kSessionSecretsKey));
}

TEST_F(AccountSessionTest, AnUnchangedSnapshotWritesNothingAndRemovesNoLegacyKey) {
  start();
  signIn();
  // The older keys are set directly in the preferences so the test can watch whether the mutation
  // removes them.
  auto prefs = awaitTask(Preferences::instance());
  awaitTask(prefs->setString("subToken", "old"));
  awaitTask(prefs->setBool("deviceBlocked", true));
  const int writes = storage.writes;
  awaitTask(Account::_mutateSessionSecrets([](const SessionSecretSnapshot& s) { return s; }));
  awaitTask(Account::saveConfig("A"));  // already active
  // An identity mutation and re-saving the active link both leave the snapshot unchanged, so
  // nothing is written. The older keys are removed only after a real write.
  EXPECT_EQ(storage.writes, writes);
  EXPECT_TRUE(storedKey("subToken"));
  EXPECT_TRUE(storedKey("deviceBlocked"));

  // A real change removes both groups of older keys after its write.
  awaitTask(Account::saveConfig("B"));
  EXPECT_FALSE(storedKey("subToken"));
  EXPECT_FALSE(storedKey("deviceBlocked"));
}

TEST_F(AccountSessionTest, SnapshotsOfAnEndedSessionAreNotCurrentEvenWithTheSameToken) {
  start();
  signIn("acc-1", "same");
  const auto before = *Account::captureSession();
  // A freshly captured snapshot counts as current.
  EXPECT_TRUE(Account::isCurrentSession(before));
  awaitTask(Account::_clearSession());
  EXPECT_FALSE(Account::isCurrentSession(before));
  signIn("acc-1", "same");
  // Signing in again with the same account and token does not revive the old snapshot. Currency is
  // tied to that session, not to the token's value.
  EXPECT_FALSE(Account::isCurrentSession(before));
  EXPECT_FALSE(awaitTask(Account::saveConfigForSession(before, "B")));
  EXPECT_FALSE(awaitTask(Account::setDeviceBlockedForSession(before, true, 2, "free")));
  // The stale calls changed nothing, so the link is still the sign-in's "A".
  EXPECT_EQ(Account::configLink(), "A");
  EXPECT_TRUE(Account::isCurrentSession(*Account::captureSession()));
}

TEST_F(AccountSessionTest, FallbackConfigsGoRoundTheRingAfterTheLink) {
  start();
  signIn();
  struct Case {
    QStringList candidates;
    QString link;
    QStringList fallbacks;
  };
  // Fallbacks are the candidates after the link's position, wrapping round and excluding the link.
  // For example, link "B" in A, B, C gives C, A. A link not in the list gives every candidate,
  // except that a single candidate gives none.
  const Case cases[] = {
      {{"A", "B", "C"}, "A", {"B", "C"}},  {{"A", "B", "C"}, "B", {"C", "A"}},
      {{"A", "B", "C"}, "C", {"A", "B"}},  {{"A", "B", "C"}, "D", {"A", "B", "C"}},
      {{"A"}, "A", {}},                    {{"A"}, "D", {}},
  };
  for (const auto& c : cases) {
    // Each case installs its list as a fresh bundle, with the first candidate as the link.
    awaitTask(Account::saveConfigBundle(c.candidates.first(), c.candidates));
    EXPECT_EQ(Account::fallbackConfigs(c.link), c.fallbacks) << c.link.toStdString();
  }
}

TEST_F(AccountSessionTest, SavingACandidateMovesItToTheFrontAndKeepsTheMarks) {
  start();
  signIn();
  // Empty entries are dropped and the link is put first, so {"", "B", "A", "C"} with link "A"
  // becomes A, B, C.
  awaitTask(Account::saveConfigBundle("A", {"", "B", "A", "C"}));
  EXPECT_EQ(Account::configCandidates(), (QStringList{"A", "B", "C"}));
  const qint64 receivedAt = Account::lastGoodReceivedAt();
  // Saving "C" moves it to the front while A and B keep their order. The received-at mark is left
  // unchanged.
  awaitTask(Account::saveConfig("C"));
  EXPECT_EQ(Account::configCandidates(), (QStringList{"C", "A", "B"}));
  EXPECT_EQ(Account::lastGoodReceivedAt(), receivedAt);
  EXPECT_EQ(document(), documentOf(Account::_sessionSecrets()));

  // Signed out, saving does nothing.
  awaitTask(Account::_clearSession());
  const int writes = storage.writes;
  awaitTask(Account::saveConfig("B"));
  awaitTask(Account::saveConfigBundle("B", {"C"}));
  // Once signed out, neither save reaches the store.
  EXPECT_EQ(storage.writes, writes);
}

TEST_F(AccountSessionTest, AFreshBundleReplacesLinkCandidatesAndRestartsTheMarks) {
  start();
  signIn();
  const auto session = *Account::captureSession();
  // The wall-clock mark is first pushed 500 seconds past the present.
  EXPECT_TRUE(awaitTask(Account::advanceLastGoodWallClockForSession(session, nowSeconds() + 500)));
  // The bundle's link "N" comes first, then the cleaned list, so {"M", "", "N", "M"} becomes N, M.
  // Both marks restart at 4242, even the higher wall-clock mark.
  EXPECT_TRUE(awaitTask(Account::applySubscriptionEntitlementForSession(session, "N", 4242, {"M", "", "N", "M"})));
  EXPECT_EQ(Account::configCandidates(), (QStringList{"N", "M"}));
  EXPECT_EQ(Account::lastGoodReceivedAt(), 4242);
  EXPECT_EQ(Account::lastGoodMaxWallClockSeen(), 4242);

  // No link: applied for the session, nothing changes.
  const int writes = storage.writes;
  // A missing or empty link still answers true for the current session but writes nothing.
  EXPECT_TRUE(awaitTask(Account::applySubscriptionEntitlementForSession(session, std::nullopt, 9, {"X"})));
  EXPECT_TRUE(awaitTask(Account::applySubscriptionEntitlementForSession(session, "", 9, {"X"})));
  EXPECT_EQ(storage.writes, writes);
  EXPECT_EQ(Account::configLink(), "N");

  // Without a received-at the marks stay; the bundle's list replaces the candidates.
  EXPECT_TRUE(awaitTask(Account::applySubscriptionEntitlementForSession(session, "M", std::nullopt, {"K"})));
  EXPECT_EQ(Account::configCandidates(), (QStringList{"M", "K"}));
  EXPECT_EQ(Account::lastGoodReceivedAt(), 4242);
}

TEST_F(AccountSessionTest, TheWallClockMarkOnlyRises) {
  start();
  signIn();
  const auto session = *Account::captureSession();
  const qint64 mark = Account::lastGoodMaxWallClockSeen();
  ASSERT_GT(mark, 0);

  // A value below the mark, or zero, is refused with false.
  EXPECT_FALSE(awaitTask(Account::advanceLastGoodWallClockForSession(session, mark - 1)));
  EXPECT_FALSE(awaitTask(Account::advanceLastGoodWallClockForSession(session, 0)));
  int writes = storage.writes;
  // A value equal to the mark answers true without a write.
  EXPECT_TRUE(awaitTask(Account::advanceLastGoodWallClockForSession(session, mark)));
  EXPECT_EQ(storage.writes, writes);
  EXPECT_TRUE(awaitTask(Account::advanceLastGoodWallClockForSession(session, mark + 60)));
  // A higher value raises the mark.
  EXPECT_EQ(Account::lastGoodMaxWallClockSeen(), mark + 60);

  // A failed write answers false and keeps the session.
  storage.setMode(Mode::kDropWrites);
  // Unlike saveConfig, a dropped write here just answers false. The token and the previous mark
  // stay.
  EXPECT_FALSE(awaitTask(Account::advanceLastGoodWallClockForSession(session, mark + 120)));
  EXPECT_EQ(Account::token(), "tok");
  EXPECT_EQ(Account::lastGoodMaxWallClockSeen(), mark + 60);
  storage.setMode(Mode::kOk);

  // Without an active link there is nothing to advance.
  awaitTask(Account::saveConfigBundle("", {}));
  EXPECT_FALSE(awaitTask(Account::advanceLastGoodWallClockForSession(session, mark + 200)));
}

TEST_F(AccountSessionTest, DeviceLimitStateKeepsTierAndLimitWhenNoneIsGiven) {
  start();
  signIn();
  const auto session = *Account::captureSession();
  // A zero limit and an empty tier keep the previous "pro" and 3, while the blocked flag is still
  // applied.
  EXPECT_TRUE(awaitTask(Account::setDeviceBlockedForSession(session, true, 0, "")));
  EXPECT_TRUE(Account::deviceBlocked());
  EXPECT_EQ(Account::deviceTier(), "pro");
  EXPECT_EQ(Account::deviceLimit(), 3);
  // Non-empty values replace both the tier and the limit.
  EXPECT_TRUE(awaitTask(Account::setDeviceBlockedForSession(session, false, 5, "team")));
  EXPECT_FALSE(Account::deviceBlocked());
  EXPECT_EQ(Account::deviceTier(), "team");
  EXPECT_EQ(Account::deviceLimit(), 5);
}

}  // namespace
}  // namespace ostrel::ui
