// Account::init over stored states: an interrupted sign-out, older storage
// layouts, unreadable documents, revoked links and the stamp of a link.
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "ui/account/account.h"
#include "ui/account/testing/account_test_env.h"
#include "ui/foundation/crypto.h"

namespace ostrel::ui {
namespace {

using Mode = testing::FakeSecureStorage::Mode;
using platform::prefs::Value;

// The fixture adds nothing to AccountTestEnv; each test seeds the fake secure storage and the
// preferences backend, calls start(), then reads Account's static accessors and what was left in
// both stores.
class AccountStartupTest : public testing::AccountTestEnv {};

// A complete signed-in document: a token, the active link "A" that is also the first candidate,
// nonzero receivedAt and max wall-clock marks, and a device tier and limit; tests derive variants
// from it with copyWith.
const SessionSecretSnapshot kStored{.token = "tok",
                                    .configLink = "A",
                                    .configCandidates = {"A", "B"},
                                    .lastGoodReceivedAt = 1000,
                                    .lastGoodMaxWallClockSeen = 2000,
                                    .deviceTier = "pro",
                                    .deviceLimit = 3};

// The pending-clear flag is honoured before the document is read: with the document, loggedIn and
// subToken all present, the start must still end signed out with the document gone and both the
// flag and the older token key removed.
TEST_F(AccountStartupTest, AnInterruptedSignOutIsFinishedBeforeAnythingIsRead) {
  storeDocument(kStored);
  useBackend({{"loggedIn", true}, {"sessionSecretClearPending", true}, {"subToken", QString("old")}});
  start();
  EXPECT_FALSE(Account::loggedIn());
  EXPECT_EQ(Account::token(), "");
  EXPECT_EQ(document(), std::nullopt);
  EXPECT_FALSE(storedKey("sessionSecretClearPending"));
  EXPECT_FALSE(storedKey("subToken"));

  // A store that still fails keeps the flag for the start after.
  storeDocument(kStored);
  useBackend({{"loggedIn", true}, {"sessionSecretClearPending", true}});
  // With writes failing, the token still reads empty, but the flag stays in the preferences so
  // that the next start runs the clear again, as finishStoredClear promises.
  storage.setMode(Mode::kFailWrite);
  start();
  EXPECT_EQ(Account::token(), "");
  EXPECT_TRUE(storedKey("sessionSecretClearPending"));
}

TEST_F(AccountStartupTest, TheOlderSessionPreferencesAreMovedIntoTheDocument) {
  // The older layout kept the session in separate preferences; the candidates ["A", "B", ""] with
  // active link "B" come back as ["B", "A"]: the active link first, the rest after it, the empty
  // entry dropped.
  useBackend({{"loggedIn", true},
              {"subToken", QString("legacy-token")},
              {"configLink", QString("B")},
              {"configCandidates", QStringList{"A", "B", ""}}});
  start();
  EXPECT_TRUE(Account::loggedIn());
  EXPECT_EQ(Account::token(), "legacy-token");
  EXPECT_EQ(Account::configCandidates(), (QStringList{"B", "A"}));
  EXPECT_EQ(document(), documentOf(Account::_sessionSecrets()));
  // Once the document is written, every older session key is removed.
  for (const char* key : {"subToken", "configLink", "configCandidates"}) EXPECT_FALSE(storedKey(key)) << key;
}

TEST_F(AccountStartupTest, OlderPreferencesStayWhenTheDocumentCannotBeProved) {
  useBackend({{"loggedIn", true}, {"subToken", QString("legacy-token")}});
  // In kDropWrites mode the migration cannot be confirmed, so the start stays signed out and keeps
  // "subToken" for a later try.
  storage.setMode(Mode::kDropWrites);
  start();
  EXPECT_EQ(Account::token(), "");
  EXPECT_TRUE(storedKey("subToken"));
}

TEST_F(AccountStartupTest, AnUnreadableDocumentStartsSignedOutAndStaysStored) {
  // A document holding only a version field cannot be read as a session; the start treats it as
  // signed out and leaves its text untouched.
  storage.values[kSessionSecretsKey] = R"({"version":2})";
  useBackend({{"loggedIn", true}, {"subToken", QString("legacy-token")}});
  start();
  EXPECT_EQ(Account::token(), "");
  EXPECT_EQ(document(), R"({"version":2})");
  EXPECT_TRUE(storedKey("subToken"));  // no migration over a document that exists
}

TEST_F(AccountStartupTest, AStoredLinkWithoutReceivedAtIsStampedWithTheStartTime) {
  // Both marks zeroed: the start fills them with nowSeconds() and writes the document back, and
  // the older "configLink" key is removed although the document already had a link.
  storeDocument(kStored.copyWith({.lastGoodReceivedAt = 0, .lastGoodMaxWallClockSeen = 0}));
  useBackend({{"loggedIn", true}, {"configLink", QString("stale")}});
  start();
  EXPECT_EQ(Account::lastGoodReceivedAt(), nowSeconds());
  EXPECT_EQ(Account::lastGoodMaxWallClockSeen(), nowSeconds());
  EXPECT_EQ(document(), documentOf(Account::_sessionSecrets()));
  EXPECT_FALSE(storedKey("configLink"));

  // A session that has its marks is read as stored.
  storeDocument(kStored);
  useBackend({{"loggedIn", true}});
  // The write count taken before start shows that a document with both marks is only read, never
  // rewritten.
  const int writes = storage.writes;
  start();
  EXPECT_EQ(Account::_sessionSecrets(), kStored.normalized());
  EXPECT_EQ(storage.writes, writes);
}

TEST_F(AccountStartupTest, ARevokedActiveLinkIsDroppedWithItsMark) {
  // Revocation goes by the SHA-256 hex of the link, so the same link stored as the active one and
  // in the middle of the candidates must be caught in both places.
  revokedDigests = {sha256Hex(QByteArray(kRevokedLink))};
  const QString revoked = QString::fromLatin1(kRevokedLink);
  storeDocument(kStored.copyWith({.configLink = revoked, .configCandidates = QStringList{"B", revoked, "C"}}));
  useBackend({{"loggedIn", true}});
  start();
  // The active link is cleared together with its receivedAt mark, and the candidates keep "B" and
  // "C" in their order.
  EXPECT_EQ(Account::configLink(), "");
  EXPECT_EQ(Account::lastGoodReceivedAt(), 0);
  EXPECT_EQ(Account::configCandidates(), (QStringList{"B", "C"}));
  EXPECT_EQ(document(), documentOf(Account::_sessionSecrets()));
  EXPECT_TRUE(Account::loggedIn());  // the session itself stays
}

TEST_F(AccountStartupTest, TheBuildRevokesExactlyOneDigest) {
  // setUpForTests({}) supplies no digest list, so the state's revokedConfigDigests is empty and
  // the build's list is read; it must hold exactly one lowercase 64-digit hex string.
  Account::setUpForTests({});
  const QStringList digests = Account::revokedConfigDigests();
  ASSERT_EQ(digests.size(), 1);
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(digests.first()).hasMatch());
}

TEST_F(AccountStartupTest, OlderDeviceLimitPreferencesAreMergedForASignedInSession) {
  storeDocument(kStored);
  // For a signed-in session the older keys override the document: limit 7 replaces its 3 and the
  // blocked flag is taken, while the absent tier keeps the document's "pro".
  useBackend({{"loggedIn", true}, {"deviceBlocked", true}, {"deviceLimit", qint64(7)}});
  start();
  EXPECT_TRUE(Account::deviceBlocked());
  EXPECT_EQ(Account::deviceLimit(), 7);
  EXPECT_EQ(Account::deviceTier(), "pro");  // absent: the document's
  EXPECT_EQ(document(), documentOf(Account::_sessionSecrets()));
  EXPECT_FALSE(storedKey("deviceBlocked"));
  EXPECT_FALSE(storedKey("deviceLimit"));

  // Signed out, they are only removed.
  storage.values.clear();
  // With no loggedIn and no document, the older tier "team" is removed rather than taken, and the
  // tier reads "free".
  useBackend({{"deviceTier", QString("team")}});
  start();
  EXPECT_EQ(Account::deviceTier(), "free");
  EXPECT_FALSE(storedKey("deviceTier"));
}

TEST_F(AccountStartupTest, OldPriorityNamesAreRenamedAndRepeatsDropped) {
  struct Case {
    QStringList stored, expected;
  };
  // The expected lists fit STREAMING becoming RELIABILITY and UNBLOCK becoming WIFI, the repeat
  // then removed; a list with nothing old is kept as it is.
  const Case cases[] = {
      {{"STREAMING", "RELIABILITY", "GAMING"}, {"RELIABILITY", "GAMING"}},
      {{"UNBLOCK", "WIFI", "PRIVACY"}, {"WIFI", "PRIVACY"}},
      {{"PRIVACY"}, {"PRIVACY"}},
  };
  for (const auto& c : cases) {
    useBackend({{"priorities", c.stored}});
    start();
    EXPECT_EQ(Account::priorities(), c.expected);
    // The rewritten list is also stored back, not only held in memory.
    EXPECT_EQ(storedPrefs().at("priorities"), Value(c.expected));
  }
}

TEST_F(AccountStartupTest, CountryIsPublishedAtStartAndNormalisedWhenSet) {
  useBackend({{"country", QString("FR")}});
  start();
  EXPECT_EQ(Account::country(), "FR");
  QStringList seen;
  QObject context;
  // The listener is added after start, so it hears only the two later sets: " de " trimmed and
  // upper-cased to "DE", then a blank value that removes the stored key and publishes "".
  Account::countryListenable().listen(&context, [&seen](const QString& code) { seen.append(code); });
  testing::awaitTask(Account::setCountry(" de "));
  EXPECT_EQ(storedPrefs().at("country"), Value(QString("DE")));
  testing::awaitTask(Account::setCountry("   "));
  EXPECT_FALSE(storedKey("country"));
  EXPECT_EQ(seen, (QStringList{"DE", ""}));
}

TEST_F(AccountStartupTest, AStoredCountryIsReadAsACodeOrNotAtAll) {
  // Only two ASCII letters in any case (trimmed, then upper-cased) or "OTHER" survive; a prefix,
  // three letters, a digit, non-ASCII letters or a quoted fragment all read as "".
  const std::pair<QString, QString> cases[] = {
      {"FR", "FR"},    {" fr ", "FR"}, {"OTHER", "OTHER"}, {"", ""},
      {"geoip:us", ""}, {"FRA", ""},   {"F1", ""},         {"\u00C9\u00C9", ""},
      {"us\",\"geoip:cn", ""},
  };
  for (const auto& [stored, expected] : cases) {
    SCOPED_TRACE(stored.toStdString());
    useBackend({{"country", stored}});
    start();
    EXPECT_EQ(Account::country(), expected);
  }
}

TEST_F(AccountStartupTest, AFailingPreferencesStoreFailsTheStart) {
  useBackend({{"priorities", QStringList{"STREAMING"}}});
  // The stored "STREAMING" forces a rewrite of the priorities at start, and that write is made to
  // fail.
  prefsBackend->FailWrite(QStringLiteral("io_error"));
  Account::setUpForTests({.time = &time});
  // init is awaited directly here so that its exception is what the check sees.
  EXPECT_ANY_THROW(testing::awaitTask(Account::init()));
}

}  // namespace
}  // namespace ostrel::ui
