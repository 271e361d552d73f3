// The report carries nothing secret: an account seeded with known secrets is
// collected, copied and sent to support, and no output holds any of them.
#include <QClipboard>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include "platform/engine/plugin_channel.h"
#include "ui/account/testing/account_test_env.h"
#include "ui/actions/account_actions.h"
#include "ui/actions/support_mail_link.h"
#include "ui/diagnostics/diagnostics_mail_link.h"
#include "ui/diagnostics/diagnostics_screen.h"
#include "ui/diagnostics/support_diagnostics.h"
#include "ui/foundation/debug_log.h"
#include "ui/foundation/plugin_channels.h"
#include "ui/l10n/app_localizations.h"
#include "ui/records/recovery_types.h"

namespace ostrel::ui {
namespace {

using testing::awaitTask;

// Known secrets seeded into the account below: a session token, a server link with its identifier
// and host, a second candidate link with its own identifier and address, a recovery code and a
// pending nonce.
const QString kToken = "tok-7f3a9c1d5e";
const QString kUuid = "0b7c6a52-91d4-4e8f-a3c2-5d6e7f8091ab";
const QString kHost = "edge-17.hidden-node.example.net";
const QString kLink = "vless://" + kUuid + "@" + kHost + ":443?security=reality&sni=cdn.example.org#Amsterdam";
const QString kCandidateUuid = "9d8c7b6a-5f4e-4d3c-8b2a-1f0e9d8c7b6a";
const QString kCandidate = "vless://" + kCandidateUuid + "@198.51.100.23:8443?type=xhttp#Frankfurt";
const QString kRecoveryCode = "rc_Q9xK2mV7pL4sT8wZ1nB6cD3fG5hJ0kR2uY7eA9iO4";
const QString kNonce = "tg-nonce-91ab2c";

class SupportPrivacyTest : public testing::AccountTestEnv {
 protected:
  void SetUp() override {
    AccountTestEnv::SetUp();
    // setDebugLogSink returns the sink it replaces, and TearDown puts it back. In between, every
    // logged line is kept for the final check.
    previousSink = setDebugLogSink([this](const QString& line) { logged << line; });
    // Stands in for the URL launcher plugin. It records the url argument of each launchUrl call
    // and answers true until a test changes it.
    launcher.SetMethod("launchUrl", [this](const QVariant& arguments) {
      launched << arguments.toMap().value("url").toString();
      return platform::engine::PluginResult::Value(true);
    });
    installPluginChannel("url_launcher", &launcher);
    // The account and the session are the real ones; the service is not asked.
    SupportDiagnosticsSources s = SupportDiagnosticsSources::production();
    s.isRunning = []() -> QCoro::Task<bool> { co_return true; };
    s.networkState = []() -> QCoro::Task<VpnNetworkState> { co_return VpnNetworkState{2, "wifi"}; };
    s.time = &time;
    SupportDiagnostics::useSourcesForTests(s);
  }
  // Undoes SetUp in reverse order and also removes the installed mail link, so later tests start
  // without one.
  void TearDown() override {
    SupportDiagnostics::useSourcesForTests(std::nullopt);
    SupportMailLink::install(nullptr);
    installPluginChannel("url_launcher", nullptr);
    setDebugLogSink(previousSink);
    AccountTestEnv::TearDown();
  }

  // Every secret, and the parts of the links that identify the servers.
  QStringList secrets() const {
    return {kToken, kLink, kUuid, kHost, kCandidate, kCandidateUuid, "198.51.100.23", kRecoveryCode, kNonce};
  }
  // Reports one failure for each secret found.
  void expectNoSecretIn(const QString& where, const QString& text) {
    // Checks the percent-decoded form too, so a secret hidden by encoding in the mail link is
    // still caught.
    const QString decoded = QUrl::fromPercentEncoding(text.toUtf8());
    for (const QString& secret : secrets()) {
      EXPECT_FALSE(text.contains(secret) || decoded.contains(secret)) << where.toStdString() << " holds "
                                                                      << secret.toStdString();
    }
  }

  platform::engine::PluginChannel launcher;
  QStringList launched;
  QStringList logged;
  DebugLogSink previousSink;
};

TEST_F(SupportPrivacyTest, NoSecretInTheReportTheClipboardTheMailOrTheLog) {
  start();
  // Logs in with the token and the primary link, then saves both links as a bundle, which the
  // report counts as two candidates.
  awaitTask(Account::login("acc_42", kLink, false, 3, "free", "telegram", kToken));
  awaitTask(Account::saveConfigBundle(kLink, {kLink, kCandidate}));
  // Parses a recovery claim from a bot link that carries the recovery code, valid until one hour
  // past the virtual now.
  auto claim = RecoveryBotClaim::tryParse("https://t.me/OstrelRecoveryBot?start=" + kRecoveryCode,
                                          time.nowSeconds() + 3600, time);
  ASSERT_TRUE(claim);
  ASSERT_TRUE(awaitTask(Account::saveRecoveryBotClaim(*claim, kToken)));
  awaitTask(Account::setTgPendingNonce(kNonce));
  awaitTask(Account::setEmail("name@example.com"));

  // Collected.
  const QString report = awaitTask(SupportDiagnostics::collect()).report();
  EXPECT_TRUE(report.contains("\naccount_id: acc_42\naccount_email: name@example.com\nauth_method: telegram\n"))
      << report.toStdString();
  EXPECT_TRUE(report.contains("\nconfig_available: yes\nconfig_candidates: 2\n")) << report.toStdString();
  expectNoSecretIn("the report", report);

  // Copied through the page's own copying operation.
  ASSERT_TRUE(awaitTask(_copyToClipboard(report)));
  expectNoSecretIn("the clipboard", QGuiApplication::clipboard()->text());

  // Sent: the production link through the account actions.
  const AppLocalizations& en = lookupAppLocalizations(LocaleCode::fromName(u"en"));
  EXPECT_FALSE(awaitTask(AccountActions::contactSupport(en)));  // nothing installed: no link
  EXPECT_TRUE(launched.isEmpty());
  // Installs the diagnostics-backed mail link; from here on, contactSupport launches exactly one
  // URL.
  SupportMailLink::install(std::make_shared<DiagnosticsSupportMailLink>());
  EXPECT_TRUE(awaitTask(AccountActions::contactSupport(en)));
  ASSERT_EQ(launched.size(), 1);
  EXPECT_TRUE(launched[0].startsWith("mailto:support@ostrel.app?subject=Ostrel%20support&body=Describe%20the"))
      << launched[0].toStdString();
  expectNoSecretIn("the mail link", launched[0]);

  // The launcher's answer is the answer.
  launcher.SetMethod("launchUrl", [](const QVariant&) { return platform::engine::PluginResult::Value(false); });
  EXPECT_FALSE(awaitTask(AccountActions::contactSupport(en)));

  expectNoSecretIn("the debug log", logged.join('\n'));
  // The report's heading never appears in the log, so the report text itself was not logged.
  EXPECT_FALSE(logged.join('\n').contains("Ostrel diagnostics"));
}

}  // namespace
}  // namespace ostrel::ui
