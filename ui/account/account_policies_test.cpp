// The route policies and small records the account keeps in the preferences.
#include <gtest/gtest.h>

#include "ui/account/account.h"
#include "ui/account/testing/account_test_env.h"

namespace ostrel::ui {
namespace {

using platform::prefs::Value;
using testing::awaitTask;

// The fixture adds nothing. Each test calls start(), after useBackend when it needs seeded
// preferences, before it touches Account.
class AccountPoliciesTest : public testing::AccountTestEnv {};

TEST_F(AccountPoliciesTest, PoliciesAreStoredEncodedAndNoneRemovesTheKey) {
  start();
  const ConnectRacePolicy race(true, 2, std::chrono::milliseconds(5000), std::chrono::milliseconds(6000), true);
  awaitTask(Account::setConnectRacePolicy(race));
  // Comparing the raw stored value with encode() shows that the preference holds the encoded text
  // itself, not a structured value.
  EXPECT_EQ(storedPrefs().at("connectRacePolicy"), Value(race.encode()));
  EXPECT_EQ(Account::connectRacePolicy(), race);

  const ProbePolicy probe("exp-1", "a", std::chrono::milliseconds(2000), 2, std::chrono::milliseconds(300));
  awaitTask(Account::setProbePolicy(probe));
  EXPECT_EQ(storedPrefs().at("probePolicy"), Value(probe.encode()));
  EXPECT_EQ(Account::probePolicy(), probe);
  awaitTask(Account::setProbePolicy(std::nullopt));
  // Setting nullopt removes the key outright instead of storing an empty value.
  EXPECT_FALSE(storedKey("probePolicy"));
  EXPECT_EQ(Account::probePolicy(), std::nullopt);

  const auto brake = RetryBrakePolicy::parse(Json{{"rollout_id", "r1"}, {"variant", "treatment"}});
  // The assertion guards the dereference of brake on the following lines.
  ASSERT_TRUE(brake);
  awaitTask(Account::setRetryBrakePolicy(brake));
  EXPECT_EQ(storedPrefs().at("retryBrakePolicy"), Value(brake->encode()));
  awaitTask(Account::setRetryBrakePolicy(std::nullopt));
  EXPECT_FALSE(storedKey("retryBrakePolicy"));
}

TEST_F(AccountPoliciesTest, StoredTextsThatCannotBeDecodedReadAsDefaultOrNone) {
  struct Case {
    platform::prefs::Values stored;
  };
  // The cases are an empty backend, text that is not JSON or not an object, an empty text or an
  // empty object, and values stored as a bool and an integer. Every one must read as the default
  // or none.
  const Case cases[] = {
      {{}},
      {{{"connectRacePolicy", QString("not json")}, {"probePolicy", QString("[1]")}}},
      {{{"connectRacePolicy", QString("")}, {"probePolicy", QString("{}")}}},
      {{{"connectRacePolicy", true}, {"probePolicy", qint64(5)}}},  // another type
  };
  for (const auto& c : cases) {
    // Each case replaces the stored preferences and restarts, so no case sees what an earlier one
    // left.
    useBackend(c.stored);
    start();
    EXPECT_EQ(Account::connectRacePolicy(), ConnectRacePolicy());
    EXPECT_EQ(Account::probePolicy(), std::nullopt);
  }
}

TEST_F(AccountPoliciesTest, CursorSequenceAndTheOldSnoozeKey) {
  useBackend({{"nativeFailoverSequence", qint64(12)}, {"xhttpSnoozeUntil", qint64(99)}});
  start();
  EXPECT_EQ(Account::nativeFailoverSequence(), 12);
  // An unset cursor reads as an empty string.
  EXPECT_EQ(Account::retryBrakeCursor(), "");
  awaitTask(Account::setRetryBrakeCursor("c-7"));
  EXPECT_EQ(Account::retryBrakeCursor(), "c-7");
  // The first call finds the old key and removes it. The second answers false because the key is
  // already gone.
  EXPECT_TRUE(awaitTask(Account::clearLegacyXhttpSnooze()));
  EXPECT_FALSE(storedKey("xhttpSnoozeUntil"));
  EXPECT_FALSE(awaitTask(Account::clearLegacyXhttpSnooze()));
}

TEST_F(AccountPoliciesTest, ProfileStateReadsItsDefaultsAndStoresWhatIsGiven) {
  start();
  EXPECT_EQ(Account::email(), "");
  EXPECT_FALSE(Account::hasEmail());
  EXPECT_FALSE(Account::emailMarketing());
  EXPECT_FALSE(Account::emailOptinAsked());
  EXPECT_FALSE(Account::onboarded());
  EXPECT_EQ(Account::priorities(), QStringList());
  awaitTask(Account::setEmail("  a@b.c "));
  // These setters take no argument. They can only turn their flag on.
  awaitTask(Account::setEmailMarketing());
  awaitTask(Account::markEmailOptinAsked());
  awaitTask(Account::completeOnboarding());
  awaitTask(Account::setPriorities({"PRIVACY", "GAMING"}));
  EXPECT_EQ(Account::email(), "a@b.c");
  EXPECT_TRUE(Account::hasEmail());
  EXPECT_TRUE(Account::emailMarketing());
  EXPECT_TRUE(Account::emailOptinAsked());
  EXPECT_TRUE(Account::onboarded());
  const auto prefs = storedPrefs();
  EXPECT_EQ(prefs.at("userEmail"), Value(QString("a@b.c")));
  EXPECT_EQ(prefs.at("priorities"), Value(QStringList{"PRIVACY", "GAMING"}));
}

}  // namespace
}  // namespace ostrel::ui
