// Configuration recovery against loopback bases: the two requests with their
// shapes and answer mappings, the bot link's refresh and fall-back to the
// stored link, and the account actions that open it.
#include <gtest/gtest.h>

#include <QVariantMap>

#include "platform/engine/plugin_channel.h"
#include "ui/account/recovery_service.h"
#include "ui/account/sign_in_seams.h"
#include "ui/account/testing/account_test_env.h"
#include "ui/actions/account_actions.h"
#include "ui/api/api_client.h"
#include "ui/api/testing/loopback_backend.h"
#include "ui/foundation/plugin_channels.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/locale_code.h"
#include "ui/records/deployment_settings.h"

namespace ostrel::ui {
namespace {

using platform::engine::PluginResult;
using testing::awaitTask;
using testing::LoopbackBackend;
using testing::LoopbackReply;

// The two recovery endpoints; the tests post to both.
constexpr char kStart[] = "/api/config/recovery/start";
constexpr char kRedeem[] = "/api/config/recovery/redeem";

class RecoveryServiceTest : public testing::AccountTestEnv {
 protected:
  void SetUp() override {
    AccountTestEnv::SetUp();
    start();
    // The client shares the fixture's virtual time, so a test can move a stored claim past its
    // expiry.
    ApiClient::setUpForTests({.bases = {primary.base(), fallback.base()}, .time = &time});
    // Records every launched URL and reports success, so opened lists exactly what would have left
    // the app.
    launcher.SetMethod("launchUrl", [this](const QVariant& arguments) {
      opened.append(arguments.toMap().value("url").toString());
      return PluginResult::Value(true);
    });
    installPluginChannel("url_launcher", &launcher);
  }
  void TearDown() override {
    installPluginChannel("url_launcher", nullptr);
    ApiClient::setUpForTests({});
    DeploymentSettings::restoreDefaults();
    AccountTestEnv::TearDown();
  }

  void signInWith(const QString& method) {
    // Every sign-in uses the same account, link and token; only the method varies, and it decides
    // whether a bot link may be refreshed or stored.
    awaitTask(Account::login("acc-1", "vless://a@a.example?pbk=K", false, 3, "pro", method, "tok"));
  }

  QString botLink(char fill = 'a') const {
    // A bot link whose start code is forty copies of one letter; fill tells two links apart.
    return "https://t.me/OstrelRecoveryBot?start=rc_" + QString(40, QLatin1Char(fill));
  }
  QByteArray startAnswer(const QString& link, qint64 expiresIn = 3600) const {
    // expires_at is in absolute seconds, now plus expiresIn, so the default expiry lies one hour
    // ahead.
    return QStringLiteral(R"({"bot_url":"%1","expires_at":%2})").arg(link).arg(nowSeconds() + expiresIn).toUtf8();
  }

  RecoveryPayload payload() const {
    // A 22-character code, a 43-character signature, a key id and an expiry in epoch seconds,
    // which the request body must carry as exp.
    return {QString(22, 'C'), QString(43, 's'), "k1", WallClock::time_point(std::chrono::seconds(1700000000))};
  }

  // Requests that reached either base, used to show that none were sent.
  int sent() { return primary.hits() + fallback.hits(); }

  LoopbackBackend primary;
  LoopbackBackend fallback;
  platform::engine::PluginChannel launcher;
  QStringList opened;
};

TEST_F(RecoveryServiceTest, RedeemSendsTheSignedFieldsInOrderToOneBaseOnly) {
  // An empty string inside configs is accepted and kept in place.
  primary.on("POST", kRedeem, LoopbackReply::json(200, R"({"config":"vless://x","configs":["vless://y",""]})"));
  const RecoveryRedeemResult result = awaitTask(ApiClient::redeemRecovery("tok", payload()));
  ASSERT_EQ(result.status, RecoveryRedeemStatus::success);
  ASSERT_TRUE(result.bundle);
  EXPECT_EQ(result.bundle->config, "vless://x");
  EXPECT_EQ(result.bundle->configs, (QStringList{"vless://y", ""}));

  const testing::LoopbackRequest request = primary.requests().at(0);
  // Field order is fixed as v, code, exp, kid, sig, with exp written as whole seconds.
  EXPECT_EQ(request.body, "{\"v\":1,\"code\":\"" + QByteArray(22, 'C') + "\",\"exp\":1700000000,\"kid\":\"k1\",\"sig\":\"" +
                              QByteArray(43, 's') + "\"}");
  EXPECT_EQ(request.header("Authorization"), "Bearer tok");
  EXPECT_EQ(request.header("Content-Type"), "application/json");

  // The backend may have used the code up: no second base after a lost answer.
  primary.on("POST", kRedeem, LoopbackReply::closing());
  fallback.on("POST", kRedeem, LoopbackReply::json(200, R"({"config":"vless://x","configs":[]})"));
  // The lost answer maps to unavailable, and the fallback base is never asked.
  EXPECT_EQ(awaitTask(ApiClient::redeemRecovery("tok", payload())).status, RecoveryRedeemStatus::unavailable);
  EXPECT_EQ(fallback.hits(), 0);
}

TEST_F(RecoveryServiceTest, RedeemAnswers) {
  struct Case {
    int status;
    QByteArray body;
    RecoveryRedeemStatus expected;
  };
  // A 409 is told apart by its error field and an unknown error counts as invalid, as do 404 and
  // any 200 body whose config or configs is missing, empty or of the wrong type.
  const Case cases[] = {
      {409, R"({"error":"recovery_code_used"})", RecoveryRedeemStatus::alreadyUsed},
      {409, R"({"error":"device_limit"})", RecoveryRedeemStatus::deviceLimit},
      {409, R"({"error":"other"})", RecoveryRedeemStatus::invalidResponse},
      {410, "{}", RecoveryRedeemStatus::expired},
      {401, "{}", RecoveryRedeemStatus::unauthorized},
      {403, "{}", RecoveryRedeemStatus::forbidden},
      {404, "{}", RecoveryRedeemStatus::invalidResponse},
      {500, "{}", RecoveryRedeemStatus::unavailable},
      {503, "{}", RecoveryRedeemStatus::unavailable},
      {200, R"({"config":"","configs":[]})", RecoveryRedeemStatus::invalidResponse},
      {200, R"({"config":"vless://x","configs":["vless://y",1]})", RecoveryRedeemStatus::invalidResponse},
      {200, R"({"config":"vless://x"})", RecoveryRedeemStatus::invalidResponse},
      {200, R"([1])", RecoveryRedeemStatus::invalidResponse},
  };
  // Each case replaces the primary's reply; the fallback never gets one, so every answer comes
  // from the primary.
  for (const Case& c : cases) {
    primary.on("POST", kRedeem, LoopbackReply::json(c.status, c.body));
    EXPECT_EQ(awaitTask(ApiClient::redeemRecovery("tok", payload())).status, c.expected) << c.status << c.body.data();
  }
  const int before = sent();
  // An empty token is reported as unauthorized before any request is made.
  EXPECT_EQ(awaitTask(ApiClient::redeemRecovery("", payload())).status, RecoveryRedeemStatus::unauthorized);
  EXPECT_EQ(sent(), before);
}

TEST_F(RecoveryServiceTest, StartAsksWithoutCacheOrBodyAndChecksTheLink) {
  primary.on("POST", kStart, LoopbackReply::json(200, startAnswer(botLink())));
  const RecoveryStartResult result = awaitTask(ApiClient::startRecovery("tok"));
  ASSERT_EQ(result.status, RecoveryStartStatus::success);
  EXPECT_EQ(result.claim->uri.toString(), botLink());
  const testing::LoopbackRequest request = primary.requests().at(0);
  // Unlike redeem, start sends no-store and an empty body.
  EXPECT_EQ(request.header("Cache-Control"), "no-store");
  EXPECT_EQ(request.header("Authorization"), "Bearer tok");
  EXPECT_TRUE(request.body.isEmpty());

  struct Case {
    int status;
    QByteArray body;
    RecoveryStartStatus expected;
  };
  // Rejected answers: a link on a host other than the bot's, an expiry 32 days ahead, a fractional
  // expiry, and a 429 that counts as invalid rather than unavailable.
  const Case cases[] = {
      {200, startAnswer("https://evil.example/OstrelRecoveryBot?start=rc_" + QString(40, 'a')),
       RecoveryStartStatus::invalidResponse},
      {200, startAnswer(botLink(), 32 * 86400), RecoveryStartStatus::invalidResponse},
      {200, R"({"bot_url":"x","expires_at":1.5})", RecoveryStartStatus::invalidResponse},
      {401, "{}", RecoveryStartStatus::unauthorized},
      {403, "{}", RecoveryStartStatus::forbidden},
      {429, "{}", RecoveryStartStatus::invalidResponse},
      {502, "{}", RecoveryStartStatus::unavailable},
  };
  for (const Case& c : cases) {
    primary.on("POST", kStart, LoopbackReply::json(c.status, c.body));
    EXPECT_EQ(awaitTask(ApiClient::startRecovery("tok")).status, c.expected) << c.status << c.body.data();
  }
}

TEST_F(RecoveryServiceTest, RefreshOnlyForTelegramAccountsAndKeepsTheLink) {
  primary.on("POST", kStart, LoopbackReply::json(200, startAnswer(botLink())));
  // An account signed in by email never asks the backend and never opens a link.
  signInWith("email");
  EXPECT_EQ(awaitTask(RecoveryService::refresh()), std::nullopt);
  EXPECT_EQ(sent(), 0);
  EXPECT_FALSE(awaitTask(AccountActions::openRecoveryBot()));
  EXPECT_EQ(sent(), 0);
  EXPECT_TRUE(opened.isEmpty());

  signInWith("telegram");
  // The "telegram" sign-in refreshes, and the link comes back as a stored claim.
  EXPECT_EQ(awaitTask(RecoveryService::refresh()), QUrl(botLink()));
  ASSERT_TRUE(Account::recoveryBotClaim());
  // The sign-in completion and the connection controller refresh through their seam.
  awaitTask(RecoveryRefresher::current().refresh());
  // Two start requests were made: one by refresh and one by the seam.
  EXPECT_EQ(primary.hits("POST", kStart), 2);
  EXPECT_EQ(Account::recoveryBotClaim()->uri, QUrl(botLink()));
  EXPECT_TRUE(document()->contains(botLink())) << "kept with the session secrets";

  // A refused answer offers nothing, not even the stored link.
  primary.on("POST", kStart, LoopbackReply::json(403, "{}"));
  EXPECT_EQ(awaitTask(RecoveryService::refresh()), std::nullopt);
  EXPECT_EQ(awaitTask(RecoveryService::resolveBotUrl()), std::nullopt);
}

TEST_F(RecoveryServiceTest, ResolveFallsBackToTheStoredLinkWhileTheBackendIsUnreachable) {
  signInWith("telegram");
  // A claim valid for 600 seconds of virtual time.
  primary.on("POST", kStart, LoopbackReply::json(200, startAnswer(botLink('b'), 600)));
  EXPECT_EQ(awaitTask(RecoveryService::refresh()), QUrl(botLink('b')));

  primary.on("POST", kStart, LoopbackReply::closing());
  fallback.on("POST", kStart, LoopbackReply::closing());
  // With both bases unreachable, refresh gives nothing, but resolving falls back to the stored
  // claim.
  EXPECT_EQ(awaitTask(RecoveryService::refresh()), std::nullopt);
  EXPECT_EQ(awaitTask(RecoveryService::resolveBotUrl()), QUrl(botLink('b')));
  // The account action opens that stored link through the launcher channel.
  EXPECT_TRUE(awaitTask(AccountActions::openRecoveryBot()));
  EXPECT_EQ(opened, QStringList{botLink('b')});

  time.advance(std::chrono::seconds(601));  // the stored link expired
  EXPECT_EQ(awaitTask(RecoveryService::resolveBotUrl()), std::nullopt);
  // The expired claim resolves to nothing, so no further link is opened.
  EXPECT_FALSE(awaitTask(AccountActions::openRecoveryBot()));
  EXPECT_EQ(opened.size(), 1);
}

TEST_F(RecoveryServiceTest, SaveRecoveryBotClaimOnlyForTheSameTelegramSignIn) {
  // A claim valid for one minute against the fixture's virtual time.
  const RecoveryBotClaim claim = *RecoveryBotClaim::tryParse(botLink(), nowSeconds() + 60, time);
  signInWith("email");
  // Refused for an email sign-in, and nothing is stored.
  EXPECT_FALSE(awaitTask(Account::saveRecoveryBotClaim(claim, "tok")));
  EXPECT_EQ(Account::recoveryBotClaim(), std::nullopt);
  signInWith("telegram");
  // Refused when the token differs from the current session's token.
  EXPECT_FALSE(awaitTask(Account::saveRecoveryBotClaim(claim, "other")));
  EXPECT_TRUE(awaitTask(Account::saveRecoveryBotClaim(claim, "tok")));
  EXPECT_EQ(Account::recoveryBotClaim(), claim);
}

TEST_F(RecoveryServiceTest, SupportFallbackNamesTheAddress) {
  const AppLocalizations& en = lookupAppLocalizations(LocaleCode::fromName(u"en"));
  // The prefix comes from the localized support text and the address from the deployment settings.
  EXPECT_EQ(AccountActions::supportFallback(en), "Support: support@ostrel.app");
  const AppLocalizations& ru = lookupAppLocalizations(LocaleCode::fromName(u"ru"));
  EXPECT_EQ(AccountActions::supportFallback(ru), QString::fromUtf8("Поддержка: support@ostrel.app"));
}

}  // namespace
}  // namespace ostrel::ui
