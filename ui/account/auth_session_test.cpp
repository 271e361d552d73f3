// The sign-in completion against the account on its fakes.
#include "ui/account/auth_session.h"

#include <gtest/gtest.h>

#include "ui/account/account.h"
#include "ui/account/sign_in_seams.h"
#include "ui/account/testing/account_test_env.h"
#include "ui/api/api_client.h"
#include "ui/foundation/format_exception.h"
#include "ui/telemetry/analytics.h"

namespace ostrel::ui {
namespace {

using testing::awaitTask;

// One list for every outside effect of the completion, in order.
class Journal final : public AnalyticsSink, public RecoveryRefresher, public UiRolloutSync,
                      public ToonOnboardingProgress {
 public:
  // Every analytics event, user id and seam call in the order the completion made them, so tests
  // can check both content and order.
  QStringList entries;
  // The answer returned by inProgress; when true, onboarding_complete is not reported.
  bool toonInProgress = false;

  void logEvent(const QString& name, const Json& properties) override {
    // The event name, with its properties appended when there are any, e.g. login
    // {"method":"email"}.
    entries.append(name + (properties.empty() ? QString() : " " + QString::fromStdString(properties.dump())));
  }
  // "user acc-1" when an id is set, "user -" when it is cleared.
  void setUserId(const std::optional<QString>& userId) override { entries.append("user " + userId.value_or("-")); }
  void setUserProperty(const QString&, const QString&) override {}
  QCoro::Task<void> refresh() override {
    // Records the call and completes at once, so the entry lands before the completion moves on.
    entries.append("recovery refresh");
    co_return;
  }
  QCoro::Task<void> syncBackend() override {
    entries.append("rollout sync");
    co_return;
  }
  QCoro::Task<bool> inProgress() override { co_return toonInProgress; }
};

class AuthSessionTest : public testing::AccountTestEnv {
 protected:
  void SetUp() override {
    AccountTestEnv::SetUp();
    start();
    // The client runs on the environment's virtual time; the single journal then stands in for all
    // four seams.
    ApiClient::setUpForTests({.time = &time});
    Analytics::attachTestSink(journal.get());
    RecoveryRefresher::install(journal);
    UiRolloutSync::install(journal);
    ToonOnboardingProgress::install(journal);
  }
  void TearDown() override {
    // Detaches every seam so later tests never write into this journal.
    Analytics::attachTestSink(nullptr);
    RecoveryRefresher::install(nullptr);
    UiRolloutSync::install(nullptr);
    ToonOnboardingProgress::install(nullptr);
    ApiClient::setUpForTests({});
    AccountTestEnv::TearDown();
  }

  static Json payload(Json extra = Json::object()) {
    // Padded values check that the completion trims them; update overrides or adds the extra
    // members.
    Json base{{"token", " tok "}, {"config", " vless://a@192.0.2.1:443 "}, {"account_id", " acc-1 "}};
    base.update(extra);
    return base;
  }
  bool complete(const QString& method, std::optional<Json> given) {
    // Exceptions from the completion reach the caller through awaitTask, which the type tests rely
    // on.
    return awaitTask(completeAuthSession(method, std::move(given)));
  }

  std::shared_ptr<Journal> journal = std::make_shared<Journal>();
};

TEST_F(AuthSessionTest, IncompletePayloadsChangeNothing) {
  awaitTask(Account::setTgPendingNonce("nonce-1"));
  // Snapshots taken after the nonce is set, so any write by a rejected payload would show up as a
  // difference.
  const platform::prefs::Values before = storedPrefs();
  const std::optional<QString> documentBefore = document();
  // The last case returns false rather than throwing, because the completeness check runs before
  // the type checks.
  const std::pair<const char*, std::optional<Json>> cases[] = {
      {"none", std::nullopt},
      {"a list", Json::array()},
      {"blank token", payload({{"token", "  \t"}})},
      {"no config", [] { Json p = payload(); p.erase("config"); return p; }()},
      {"numeric account", payload({{"account_id", 7}})},
      {"blank account with a wrong tier", payload({{"account_id", ""}, {"tier", 3}, {"email", "a@b.c"}})},
  };
  for (const auto& [name, given] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(hasCompleteAuthPayload(given));
    EXPECT_FALSE(complete("email", given));
  }
  EXPECT_EQ(storedPrefs(), before);
  EXPECT_EQ(document(), documentBefore);
  EXPECT_EQ(Account::tgPendingNonce(), "nonce-1");
  EXPECT_TRUE(journal->entries.isEmpty());
}

TEST_F(AuthSessionTest, SignsInWithTrimmedValuesAndDefaults) {
  struct Case {
    const char* name;
    Json extra;
    bool blocked;
    qint64 limit;
    QString tier;
  };
  // 2.9 is cut to 2; "yes" is not true, so the device is not blocked; a null tier keeps "free".
  const Case cases[] = {
      {"no device members", Json::object(), false, 1, "free"},
      {"real limit", {{"device_limit", 2.9}, {"tier", "pro"}, {"device_limited", true}}, true, 2, "pro"},
      {"integer limit, null tier", {{"device_limit", 5}, {"tier", nullptr}, {"device_limited", "yes"}}, false, 5, "free"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(complete("phone_qr", payload(c.extra)));
    EXPECT_TRUE(Account::loggedIn());
    EXPECT_EQ(Account::token(), "tok");
    EXPECT_EQ(Account::configLink(), "vless://a@192.0.2.1:443");
    EXPECT_EQ(Account::accountId(), "acc-1");
    EXPECT_EQ(Account::authMethod(), "phone_qr");
    EXPECT_EQ(Account::deviceBlocked(), c.blocked);
    EXPECT_EQ(Account::deviceLimit(), c.limit);
    EXPECT_EQ(Account::deviceTier(), c.tier);
    EXPECT_TRUE(Account::onboarded());
  }
}

TEST_F(AuthSessionTest, StoresTheProfileAndClearsThePendingNonce) {
  awaitTask(Account::setTgPendingNonce("nonce-1"));
  EXPECT_TRUE(complete("telegram", payload({{"email", "  a@b.c "}, {"email_optin", true}})));
  EXPECT_EQ(Account::email(), "a@b.c");
  EXPECT_TRUE(Account::emailOptinAsked());
  EXPECT_EQ(Account::tgPendingNonce(), "");
  EXPECT_FALSE(storage.values.contains(kTgPendingNonceSecretKey));

  // A blank address and an opt-in that is not true leave both as they were.
  awaitTask(Account::setEmail("kept@b.c"));
  useBackend({});
  start();
  // A blank address stores no e-mail, and the string "true" does not count as an opt-in.
  EXPECT_TRUE(complete("email", payload({{"email", "  "}, {"email_optin", "true"}})));
  EXPECT_FALSE(storedKey("userEmail"));
  EXPECT_FALSE(Account::emailOptinAsked());
}

TEST_F(AuthSessionTest, WrongMemberTypesFailBeforeAnythingIsWritten) {
  // A boolean limit fails because JSON booleans are not numbers.
  const std::pair<const char*, Json> cases[] = {
      {"numeric tier", {{"tier", 3}}},
      {"textual limit", {{"device_limit", "3"}}},
      {"numeric e-mail", {{"email", 5}}},
      {"boolean limit", {{"device_limit", true}}},
  };
  for (const auto& [name, wrong] : cases) {
    SCOPED_TRACE(name);
    Json given = payload({{"email", "a@b.c"}, {"email_optin", true}, {"_provisioning_ack_required", true}});
    given.update(wrong);
    // Stored in each case to show that the throw comes before the acknowledgement could delete it.
    storage.values[kProvisioningCapabilityKey] = "{}";
    EXPECT_THROW(complete("email", given), FormatException);
    EXPECT_FALSE(Account::loggedIn());
    EXPECT_FALSE(storedKey("userEmail"));
    EXPECT_FALSE(storedKey("emailOptinAsked"));
    EXPECT_FALSE(storedKey("onboarded"));
    EXPECT_TRUE(storage.values.contains(kProvisioningCapabilityKey));
  }
  EXPECT_TRUE(journal->entries.isEmpty());
}

TEST_F(AuthSessionTest, FailedSignInWritePassesToTheCaller) {
  storage.setMode(testing::FakeSecureStorage::Mode::kFailWrite);
  // The failing store write throws out of login, so no analytics entry is made.
  EXPECT_ANY_THROW(complete("email", payload()));
  EXPECT_FALSE(Account::loggedIn());
  EXPECT_TRUE(journal->entries.isEmpty());
}

TEST_F(AuthSessionTest, ReportsInOrderAndRefreshesRecoveryOnlyForTelegram) {
  struct Case {
    QString method;
    bool toonInProgress;
    QStringList entries;
  };
  // Expected orders: the Telegram recovery refresh comes first, and onboarding_complete is
  // reported only while the onboarding progress is not in progress.
  const Case cases[] = {
      {"telegram", false,
       {"recovery refresh", "user acc-1", R"(login {"method":"telegram"})", "rollout sync", "onboarding_complete"}},
      {"email", false, {"user acc-1", R"(login {"method":"email"})", "rollout sync", "onboarding_complete"}},
      {"tv_qr", true, {"user acc-1", R"(login {"method":"tv_qr"})", "rollout sync"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method.toStdString());
    journal->entries.clear();
    journal->toonInProgress = c.toonInProgress;
    EXPECT_TRUE(complete(c.method, payload()));
    EXPECT_EQ(journal->entries, c.entries);
  }
}

TEST_F(AuthSessionTest, ProvisionedPayloadIsAcknowledged) {
  const ProvisioningCapability stored{"p1", "s1", "d1", time.nowMs() / 1000 + 600, "email"};
  storage.values[kProvisioningCapabilityKey] = QString::fromStdString(stored.toJson().dump());
  // A false acknowledgement flag leaves the stored capability in place; only true deletes it.
  Json given = payload({{"_provisioning_ack_required", false}});
  EXPECT_TRUE(complete("email", given));
  EXPECT_TRUE(storage.values.contains(kProvisioningCapabilityKey));
  given["_provisioning_ack_required"] = true;
  EXPECT_TRUE(complete("email", given));
  EXPECT_FALSE(storage.values.contains(kProvisioningCapabilityKey));

  // The method of a resumed provisioning comes out of its payload.
  Json resumed = payload({{"_provisioning_auth_method", "email"}});
  EXPECT_EQ(takeProvisioningAuthMethod(resumed), "email");
  EXPECT_FALSE(resumed.contains("_provisioning_auth_method"));
  // An empty string, null and a number all give "pending".
  for (const Json& method : {Json(""), Json(nullptr), Json(3)}) {
    Json other = payload({{"_provisioning_auth_method", method}});
    EXPECT_EQ(takeProvisioningAuthMethod(other), "pending");
  }
  Json without = payload();
  EXPECT_EQ(takeProvisioningAuthMethod(without), "pending");
}

}  // namespace
}  // namespace ostrel::ui
