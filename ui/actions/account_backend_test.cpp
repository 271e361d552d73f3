// Sign-out and account deletion against two loopback bases of the backend.
#include <gtest/gtest.h>

#include "ui/account/account.h"
#include "ui/account/testing/account_test_env.h"
#include "ui/actions/account_actions.h"
#include "ui/api/api_client.h"
#include "ui/api/testing/loopback_backend.h"
#include "ui/records/deployment_settings.h"
#include "ui/telemetry/analytics.h"

namespace ostrel::ui {
namespace {

using testing::awaitTask;
using testing::LoopbackBackend;
using testing::LoopbackReply;

// Puts the analytics identity reset into the engine's call journal, so one
// list shows the order of every step.
class JournalSink final : public AnalyticsSink {
 public:
  // Keeps a reference, so the journal must outlive the sink; the fixture hands it the engine's
  // call list.
  explicit JournalSink(QStringList& journal) : _journal(journal) {}
  void logEvent(const QString&, const Json&) override {}
  void setUserId(const std::optional<QString>& userId) override {
    // Only a reset to no user is journaled; setting an identity writes nothing.
    if (!userId) _journal.append(QStringLiteral("analyticsReset"));
  }
  void setUserProperty(const QString&, const QString&) override {}

 private:
  QStringList& _journal;
};

// The token body, then "Content-Type" before "Authorization".
void expectTokenRequest(const testing::LoopbackRequest& request) {
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.body, R"({"token":"tok"})");
  EXPECT_EQ(request.header("Authorization"), "Bearer tok");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  QList<QByteArray> names;
  // Names are lowercased so the order check does not depend on how the headers are cased.
  for (const auto& header : request.headers) names.append(header.first.toLower());
  // indexOf gives -1 for a missing name, but the header checks above already require both to be
  // present.
  EXPECT_LT(names.indexOf("content-type"), names.indexOf("authorization"));
}

class AccountBackendTest : public testing::AccountTestEnv {
 protected:
  void SetUp() override {
    AccountTestEnv::SetUp();
    // Primary then fallback; the tests below show a request that gets no answer from the first
    // base also reaching the second.
    ApiClient::setUpForTests({.bases = {primary.base(), fallback.base()}});
    // Routes the analytics reset into the journal, so it shows up in order among the engine calls.
    Analytics::attachTestSink(&sink);
  }
  void TearDown() override {
    Analytics::attachTestSink(nullptr);
    ApiClient::setUpForTests({});
    DeploymentSettings::restoreDefaults();
    AccountTestEnv::TearDown();
  }

  // A signed-in account with the profile keys that only a deletion removes.
  void signedInWithProfile() {
    // After sign-out or deletion, deviceId and connectRacePolicy must stay; country, priorities
    // and onboarded go only on deletion; userEmail stays in both cases.
    useBackend({{"country", QString("DE")},
                {"priorities", QStringList{"GAMING"}},
                {"onboarded", true},
                {"deviceId", QString("0123456789abcdef0123456789abcdef")},
                {"connectRacePolicy", QString(R"({"enabled":true})")},
                {"userEmail", QString("a@b.c")}});
    start();
    signIn();
    // Cleared after sign-in, so the journal holds only the calls the action itself makes.
    engine->calls.clear();
  }
  void backendDown() {
    // Both endpoints close unanswered on both bases.
    primary.on("POST", "/api/account/delete", LoopbackReply::closing());
    fallback.on("POST", "/api/account/delete", LoopbackReply::closing());
    primary.on("POST", "/api/auth/logout", LoopbackReply::closing());
    fallback.on("POST", "/api/auth/logout", LoopbackReply::closing());
  }
  void expectSignedOutKeepingDeviceAndRace() {
    EXPECT_FALSE(Account::loggedIn());
    EXPECT_EQ(Account::token(), "");
    const auto prefs = storedPrefs();
    EXPECT_TRUE(prefs.contains("deviceId"));
    EXPECT_TRUE(prefs.contains("connectRacePolicy"));
    // The flag stays in storage, set to false, instead of being removed.
    EXPECT_EQ(prefs.at("loggedIn"), platform::prefs::Value(false));
  }

  LoopbackBackend primary;
  LoopbackBackend fallback;
  JournalSink sink{engine->calls};
};

TEST_F(AccountBackendTest, DeletionWithTheBackendDownFailsButClearsTheAccount) {
  signedInWithProfile();
  backendDown();
  EXPECT_EQ(awaitTask(AccountActions::deleteAccount()), AccountDeletionOutcome::failed);
  // Both bases were tried (Qt may send again on a connection closed unanswered).
  EXPECT_GE(primary.hits("POST", "/api/account/delete"), 1);
  EXPECT_GE(fallback.hits("POST", "/api/account/delete"), 1);
  expectSignedOutKeepingDeviceAndRace();
  const auto prefs = storedPrefs();
  for (const char* gone : {"country", "priorities", "onboarded"}) EXPECT_FALSE(prefs.contains(gone)) << gone;
  EXPECT_TRUE(prefs.contains("userEmail"));
  EXPECT_EQ(Account::country(), "");
  // The first stop and brake reset plus the analytics reset come from the action's preparation;
  // the second stop and brake reset come from the account store's own deletion step.
  EXPECT_EQ(engine->calls,
            (QStringList{"stop", "resetRetryBrake", "analyticsReset", "stop", "resetRetryBrake"}));
}

TEST_F(AccountBackendTest, DeletionAnswersDeletedOnlyForStatus200) {
  struct Case {
    int status;
    AccountDeletionOutcome outcome;
  };
  // Each case signs in again, because the previous deletion already cleared the account.
  for (const Case& c : {Case{200, AccountDeletionOutcome::deleted}, Case{204, AccountDeletionOutcome::failed},
                        Case{401, AccountDeletionOutcome::failed}}) {
    SCOPED_TRACE(c.status);
    signedInWithProfile();
    primary.on("POST", "/api/account/delete", LoopbackReply::json(c.status, "{}"));
    EXPECT_EQ(awaitTask(AccountActions::deleteAccount()), c.outcome);
    expectSignedOutKeepingDeviceAndRace();
  }
  // Checked once after the loop, on the last request the primary received.
  expectTokenRequest(primary.requests().last());
}

TEST_F(AccountBackendTest, DeletionWithoutATokenSendsNothingAndFails) {
  signedInWithProfile();
  awaitTask(Account::_clearSession());  // e.g. a failed write emptied the session
  EXPECT_EQ(awaitTask(AccountActions::deleteAccount()), AccountDeletionOutcome::failed);
  // Without a token no request reaches either base, yet the local profile keys are still removed.
  EXPECT_EQ(primary.hits() + fallback.hits(), 0);
  EXPECT_FALSE(storedKey("country"));
  EXPECT_EQ(toString(AccountDeletionOutcome::failed), "AccountDeletionOutcome.failed");
  EXPECT_EQ(toString(AccountDeletionOutcome::deleted), "AccountDeletionOutcome.deleted");
}

TEST_F(AccountBackendTest, SignOutTellsTheBackendWithTheTokenAndBearer) {
  signedInWithProfile();
  primary.on("POST", "/api/auth/logout", LoopbackReply::json(200, "{}"));
  awaitTask(AccountActions::signOut());
  // Exactly one hit: a logout that got its answer is not also sent to the fallback.
  ASSERT_EQ(primary.hits("POST", "/api/auth/logout"), 1);
  expectTokenRequest(primary.requests().last());
  expectSignedOutKeepingDeviceAndRace();
  EXPECT_TRUE(storedKey("country"));  // a sign-out keeps the profile
  EXPECT_EQ(engine->calls, (QStringList{"stop", "resetRetryBrake", "analyticsReset", "stop", "resetRetryBrake"}));
}

TEST_F(AccountBackendTest, SignOutHappensWithTheBackendDownAndTheTunnelFailing) {
  signedInWithProfile();
  backendDown();
  // A failing stop must not keep the sign-out from completing.
  engine->failStop = true;
  // Calls the account store directly, without the action's preparation.
  awaitTask(Account::logout());
  EXPECT_GE(primary.hits("POST", "/api/auth/logout"), 1);
  EXPECT_GE(fallback.hits("POST", "/api/auth/logout"), 1);
  expectSignedOutKeepingDeviceAndRace();

  // Signed out, nothing is sent.
  const int hits = primary.hits() + fallback.hits();
  // A second logout while signed out must not send anything.
  awaitTask(Account::logout());
  EXPECT_EQ(primary.hits() + fallback.hits(), hits);
}

}  // namespace
}  // namespace ostrel::ui
