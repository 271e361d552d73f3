// Device identity, the Telegram nonce kept with the secrets, and Consent.
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "ui/account/account.h"
#include "ui/account/consent.h"
#include "ui/account/testing/account_test_env.h"

namespace ostrel::ui {
namespace {

using Mode = testing::FakeSecureStorage::Mode;
using platform::prefs::Value;
using testing::awaitTask;

// The plain lower-case form that every accepted spelling in the cases below normalises to.
const QString kGuid = "abcdef01-2345-6789-abcd-ef0123456789";
// The first 32 hex digits of SHA-256("kelmo.hwtag.q7zx:" + kGuid), worked out apart.
const QString kGuidId = "4f74eb100b8636bf99a5e435a394a17a";

// The shape _randomHex produces: 16 secure random bytes as 32 lower-case hex digits.
bool isRandomId(const QString& id) { return QRegularExpression("^[0-9a-f]{32}$").match(id).hasMatch(); }

// The fixture from AccountTestEnv provides device, storage, start, useBackend, signIn and
// storedPrefs.
class AccountDeviceTest : public testing::AccountTestEnv {};

TEST_F(AccountDeviceTest, NormalizeGuidAcceptsOnlyWholeGuidsInAnyBraceAndCase) {
  struct Case {
    QString in, out;
  };
  // The input is trimmed, a brace on either side is accepted on its own, and case is lowered; any
  // other deviation gives "".
  const Case cases[] = {
      {" {ABCDEF01-2345-6789-ABCD-EF0123456789} ", kGuid},
      {"ABCDEF01-2345-6789-ABCD-EF0123456789", kGuid},
      {"{abcdef01-2345-6789-abcd-ef0123456789", kGuid},
      {"abcdef01-2345-6789-abcd-ef0123456789}", kGuid},
      {kGuid, kGuid},
      {"abcdef01-2345-6789-ef0123456789", ""},            // a group missing
      {"abcdef01-2345-6789-abcd-ef01234567890", ""},      // one digit too many
      {"xbcdef01-2345-6789-abcd-ef0123456789", ""},       // not hex
      {"{{abcdef01-2345-6789-abcd-ef0123456789}", ""},    // extra brace
      {"abcdef0123456789abcdef0123456789", ""},           // no dashes
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Account::normalizeGuid(c.in), c.out) << c.in.toStdString();
}

TEST_F(AccountDeviceTest, TheIdIsTheSaltedHashOfTheMachineGuid) {
  // The pinned value, plus an inequality showing that the GUID does feed the hash.
  EXPECT_EQ(Account::stableDeviceHash(kGuid), kGuidId);
  EXPECT_NE(Account::stableDeviceHash("00000000-0000-0000-0000-000000000001"), kGuidId);

  // A leading blank, braces and upper case check that the GUID is normalised before hashing.
  device->machineGuid = " {ABCDEF01-2345-6789-ABCD-EF0123456789}";
  start();
  awaitTask(Account::initDeviceId());
  EXPECT_EQ(Account::deviceId(), kGuidId);
  // A usable machine GUID means the device-information service is never consulted.
  EXPECT_EQ(device->deviceIdentifierCalls, 0);
}

TEST_F(AccountDeviceTest, WithoutAMachineGuidTheDeviceServiceIsAskedThenARandomIdKept) {
  // An unusable GUID falls through to the device identifier. It is normalised the same way, so it
  // yields the same id as kGuid.
  device->machineGuid = "not-a-guid";
  device->deviceIdentifier = kGuid.toUpper();
  start();
  awaitTask(Account::initDeviceId());
  EXPECT_EQ(device->deviceIdentifierCalls, 1);
  EXPECT_EQ(Account::deviceId(), kGuidId);

  // Neither source: 32 random digits that later starts keep.
  useBackend({});
  device->machineGuid.reset();
  device->failDeviceIdentifier = true;
  start();
  awaitTask(Account::initDeviceId());
  const QString id = Account::deviceId();
  EXPECT_TRUE(isRandomId(id)) << id.toStdString();
  // initDeviceId returns early once any id is stored, so the now-valid GUID changes nothing.
  device->machineGuid = kGuid;  // a GUID seen later does not replace a stored id
  start();
  awaitTask(Account::initDeviceId());
  EXPECT_EQ(Account::deviceId(), id);
  // Checked in the backend's own values, not just in memory.
  EXPECT_EQ(storedPrefs().at("deviceId"), Value(id));
}

TEST_F(AccountDeviceTest, AnIdOfAnOlderVersionIsUsedUnchanged) {
  // A stored id of any length is kept. deviceName takes its first four characters, or fewer for a
  // shorter id, as the two-character id shows.
  useBackend({{"deviceId", QString("a1b2c3")}});
  device->machineGuid = kGuid;
  start();
  awaitTask(Account::initDeviceId());
  EXPECT_EQ(Account::deviceId(), "a1b2c3");
  EXPECT_EQ(Account::deviceName(), QString::fromUtf8("Windows \u00B7 a1b2"));

  useBackend({{"deviceId", QString("ab")}});
  start();
  EXPECT_EQ(Account::deviceName(), QString::fromUtf8("Windows \u00B7 ab"));
}

TEST_F(AccountDeviceTest, ReadingTheIdBeforeItExistsCreatesAndStoresOne) {
  start();
  const QString id = Account::deviceId();
  EXPECT_TRUE(isRandomId(id));
  // The second call returning the same id shows that the first one stored it.
  EXPECT_EQ(Account::deviceId(), id);
  EXPECT_EQ(storedPrefs().at("deviceId"), Value(id));
  // Two draws differing is a basic check on the random source.
  EXPECT_NE(Account::_randomHex(), Account::_randomHex());
}

TEST_F(AccountDeviceTest, TheTelegramNonceLivesOnlyInTheSecureStore) {
  start();
  awaitTask(Account::setTgPendingNonce("nonce-1"));
  EXPECT_EQ(Account::tgPendingNonce(), "nonce-1");
  EXPECT_EQ(storage.values.at(kTgPendingNonceSecretKey), "nonce-1");
  // Every string preference is scanned to show the nonce was never copied there.
  for (const auto& [key, value] : storedPrefs()) {
    if (const auto* text = std::get_if<QString>(&value)) {
      EXPECT_FALSE(text->contains("nonce-1")) << key.toStdString();
    }
  }

  // It survives a sign-out and a restart.
  signIn();
  // _clearSession ends the session, yet the nonce under its own secure key is left alone.
  awaitTask(Account::_clearSession());
  start();
  EXPECT_EQ(Account::tgPendingNonce(), "nonce-1");
  awaitTask(Account::clearTgPendingNonce());
  EXPECT_EQ(Account::tgPendingNonce(), "");
  EXPECT_FALSE(storage.values.contains(kTgPendingNonceSecretKey));
}

TEST_F(AccountDeviceTest, ANonceInTheOldPreferenceIsMovedOnce) {
  useBackend({{"tgPendingNonce", QString("old-nonce")}});
  // With the secure store refusing writes, migration must keep the old preference.
  storage.setMode(Mode::kFailWrite);
  start();  // the secure store refuses: the preference stays for the next start
  EXPECT_EQ(Account::tgPendingNonce(), "old-nonce");
  EXPECT_TRUE(storedKey("tgPendingNonce"));

  storage.setMode(Mode::kOk);
  start();
  EXPECT_EQ(Account::tgPendingNonce(), "old-nonce");
  EXPECT_EQ(storage.values.at(kTgPendingNonceSecretKey), "old-nonce");
  EXPECT_FALSE(storedKey("tgPendingNonce"));
}

// Records the order in which keys are written.
class RecordingBackend final : public platform::prefs::Backend {
 public:
  platform::prefs::Result<platform::prefs::Values> Open() override { return platform::prefs::Values{}; }
  // Records only bool values, which is all that Consent writes in this test.
  platform::prefs::Result<void> Write(const QString& key, const platform::prefs::Value& value) override {
    writes.append(key + "=" + (std::get<bool>(value) ? "true" : "false"));
    return {};
  }
  platform::prefs::Result<void> Remove(const QString&) override { return {}; }
  QStringList writes;  // read after the store is flushed
};

TEST_F(AccountDeviceTest, ConsentWritesItsThreeKeysInOrder) {
  auto backend = std::make_shared<RecordingBackend>();
  Preferences::useBackend(backend);
  awaitTask(Consent::init());
  EXPECT_FALSE(Consent::decided());
  EXPECT_FALSE(Consent::pushAsked());
  awaitTask(Consent::save(/*ads=*/false, /*analytics=*/true));
  awaitTask(Consent::markPushAsked());
  // The writes may be deferred, so the flush is awaited before the recorded order is read.
  awaitTask(awaitTask(Preferences::instance())->flushed());
  // consentDecided is expected after both choices, and pushAsked after all three.
  EXPECT_EQ(backend->writes, (QStringList{"consentAnalytics=true", "consentAds=false", "consentDecided=true",
                                          "pushAsked=true"}));
  EXPECT_TRUE(Consent::decided());
  EXPECT_TRUE(Consent::pushAsked());
}

}  // namespace
}  // namespace ostrel::ui
