/*
 * Drives RecoveryHandler through one fake that plays the redeemer, the session store and the
 * tunnel runtime, and records each token redeemed with, the last saved bundle and every reload.
 * Each test sets the fake's answer and failure switches, runs handle to its end with awaitTask,
 * then checks the outcome and what reached the fake. The fake's gate can hold redeem open, so a
 * second call or a change of token can land while the first call waits.
 */
#include "ui/links/recovery_handler.h"

#include <gtest/gtest.h>

#include "ui/connection/config_builder.h"
#include "ui/foundation/platform_exception.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/reply_gate.h"

namespace ostrel::ui {
namespace {

using testing::awaitTask;
using testing::ReplyGate;

// Distinct for each n, so link(0) and link(5) count as different links.
QString link(int n) { return QStringLiteral("vless://id%1@h%1.example?pbk=K").arg(n); }

// The three steps in one fake that records what reaches it.
class FakeSteps final : public RecoveryRedeemer, public RecoverySessionStore, public RecoveryVpnRuntime {
 public:
  QCoro::Task<RecoveryRedeemResult> redeem(QString token, RecoveryPayload) override {
    redeemedWith.append(token);
    // Takes the wait before suspending; the supersede test closes the gate here to hold a call
    // between its token check and its save.
    auto wait = redeemGate.pass();
    co_await wait;
    RecoveryRedeemResult copy = answer;  // co_return of a member would move it away
    co_return copy;
  }
  QString currentToken() override { return token; }
  QCoro::Task<void> saveBundle(QString config, QStringList links) override {
    // Throws before writing, so `saved` keeps whatever an earlier call stored.
    if (failSave) throw std::runtime_error("write failed");
    saved = {config, links};
    co_return;
  }
  QCoro::Task<bool> isRunning() override {
    if (failIsRunning) throw PlatformException(QStringLiteral("service_unavailable"));
    co_return running;
  }
  QCoro::Task<void> reload(QString coreConfig, QStringList fallbacks) override {
    // Recorded before the failure switch, so a failed reload still counts in `reloads`.
    reloads.append({coreConfig, fallbacks});
    if (failReload) throw PlatformException(QStringLiteral("vpn_reload_failed"));
    co_return;
  }

  QString token = QStringLiteral("tok");
  RecoveryRedeemResult answer;
  ReplyGate redeemGate;
  bool failSave = false;
  bool failIsRunning = false;
  bool running = false;
  bool failReload = false;
  QStringList redeemedWith;
  std::optional<std::pair<QString, QStringList>> saved;
  QList<std::pair<QString, QStringList>> reloads;
};

class RecoveryHandlerTest : public testing::QtAppTest {
 protected:
  void answerBundle(QString config, QStringList configs) {
    steps->answer = {RecoveryRedeemStatus::success, RecoveryConfigBundle{std::move(config), std::move(configs)}};
  }
  RecoveryApplyOutcome handle() { return awaitTask(handler.handle(payload)); }

  std::shared_ptr<FakeSteps> steps = std::make_shared<FakeSteps>();
  // The one fake serves all three steps and shares ownership with the handler.
  RecoveryHandler handler{steps, steps, steps};
  RecoveryPayload payload{QString(22, 'C'), QString(43, 's'), "k1", WallClock::time_point()};
};

// link(0) plus sixteen distinct links gives 17 links and is refused; link(5) is already among the
// sixteen, so it is not repeated and the stored list stays at 16 with link(5) first.
TEST_F(RecoveryHandlerTest, SeventeenLinksAreRefusedSixteenSaved) {
  QStringList sixteen;
  for (int n = 1; n <= 16; ++n) sixteen << link(n);

  answerBundle(link(0), sixteen);
  EXPECT_EQ(handle(), RecoveryApplyOutcome::invalidBundle);
  EXPECT_FALSE(steps->saved) << "a refused bundle leaves the links untouched";

  answerBundle(link(5), sixteen);
  EXPECT_EQ(handle(), RecoveryApplyOutcome::savedForReconnect);
  ASSERT_TRUE(steps->saved);
  EXPECT_EQ(steps->saved->first, link(5));
  EXPECT_EQ(steps->saved->second.size(), 16);
  EXPECT_EQ(steps->saved->second.first(), link(5));
  EXPECT_EQ(steps->redeemedWith, (QStringList{"tok", "tok"}));
}

TEST_F(RecoveryHandlerTest, ValidateOrdersLinksAndRefusesWhatCannotBeBuilt) {
  const std::optional<ValidatedRecoveryBundle> valid =
      RecoveryHandler::_validate(RecoveryConfigBundle{link(1), {link(2), "", link(1), link(3), link(2)}});
  ASSERT_TRUE(valid);
  EXPECT_EQ(valid->config, link(1));
  EXPECT_EQ(valid->links, (QStringList{link(1), link(2), link(3)})) << "empty and repeated entries stay out";
  EXPECT_EQ(valid->coreConfig, buildCoreConfig(link(1)));
  EXPECT_EQ(valid->fallbackCoreConfigs, (QStringList{buildCoreConfig(link(2)), buildCoreConfig(link(3))}));

  struct Case {
    const char* name;
    std::optional<RecoveryConfigBundle> bundle;
  };
  // The limit counts raw entries, so 17 empty strings are refused even though none would be kept.
  const QStringList seventeen(17, QString());
  const Case refused[] = {
      {"no bundle", std::nullopt},
      {"no active link", RecoveryConfigBundle{"", {link(1)}}},
      {"17 entries, even empty ones", RecoveryConfigBundle{link(1), seventeen}},
      {"another scheme", RecoveryConfigBundle{link(1), {"vmess://id@h?pbk=K"}}},
      {"not a URI", RecoveryConfigBundle{"vless://id@h:x?pbk=K", {}}},
      {"cannot be built", RecoveryConfigBundle{link(1), {"vless://id@h"}}},
      {"too long", RecoveryConfigBundle{link(1) + "&x=" + QString(16384, 'x'), {}}},
  };
  for (const Case& c : refused) EXPECT_FALSE(RecoveryHandler::_validate(c.bundle)) << c.name;
  // The scheme is compared without regard to case.
  EXPECT_TRUE(RecoveryHandler::_validate(RecoveryConfigBundle{"VLESS://id@h?pbk=K", {}}));
}

TEST_F(RecoveryHandlerTest, OutcomesOfTheTunnelAndOfFailures) {
  answerBundle(link(1), {link(2)});
  steps->running = true;
  EXPECT_EQ(handle(), RecoveryApplyOutcome::applied);
  ASSERT_EQ(steps->reloads.size(), 1);
  EXPECT_EQ(steps->reloads[0].first, buildCoreConfig(link(1)));
  EXPECT_EQ(steps->reloads[0].second, QStringList{buildCoreConfig(link(2))});

  // The reload is attempted and throws; the earlier save stands, so the outcome is
  // savedForReconnect, not applied.
  steps->failReload = true;
  EXPECT_EQ(handle(), RecoveryApplyOutcome::savedForReconnect);
  EXPECT_TRUE(steps->saved) << "a failed reload keeps the save";

  // Both switches are now on; isRunning throws, so no reload is tried and the count stays at 2:
  // one from the first call, one from the failed reload.
  steps->failIsRunning = true;
  EXPECT_EQ(handle(), RecoveryApplyOutcome::savedForReconnect);
  EXPECT_EQ(steps->reloads.size(), 2) << "a failed question counts as not running";

  // failSave stays on for the status cases below; redeem refuses them before any save is tried.
  steps->failSave = true;
  EXPECT_EQ(handle(), RecoveryApplyOutcome::persistenceFailed);

  struct Case {
    RecoveryRedeemStatus status;
    RecoveryApplyOutcome outcome;
  };
  const Case statuses[] = {
      {RecoveryRedeemStatus::unauthorized, RecoveryApplyOutcome::unauthorized},
      {RecoveryRedeemStatus::forbidden, RecoveryApplyOutcome::forbidden},
      {RecoveryRedeemStatus::alreadyUsed, RecoveryApplyOutcome::alreadyUsed},
      {RecoveryRedeemStatus::deviceLimit, RecoveryApplyOutcome::deviceLimit},
      {RecoveryRedeemStatus::expired, RecoveryApplyOutcome::expired},
      {RecoveryRedeemStatus::unavailable, RecoveryApplyOutcome::unavailable},
      {RecoveryRedeemStatus::invalidResponse, RecoveryApplyOutcome::invalidBundle},
  };
  for (const Case& c : statuses) {
    // A status alone carries no bundle.
    steps->answer = {c.status};
    EXPECT_EQ(handle(), c.outcome) << toString(c.outcome).toStdString();
  }

  // An empty token ends the call before redeem.
  steps->token.clear();
  const int redeems = steps->redeemedWith.size();
  EXPECT_EQ(handle(), RecoveryApplyOutcome::noSession);
  EXPECT_EQ(steps->redeemedWith.size(), redeems) << "nothing is redeemed without a session";
}

TEST_F(RecoveryHandlerTest, ALaterCallOrAnotherAccountSupersedes) {
  answerBundle(link(1), {});
  steps->redeemGate.close();
  auto first = handler.handle(payload);
  EXPECT_EQ(handler.generation(), 1);
  PendingResult<void> firstRedeem = steps->redeemGate.detach();
  // Each call raises the generation, so the first call finds 1 replaced by 2 at its checkpoint.
  auto second = handler.handle(payload);  // passes the open gate at once
  EXPECT_EQ(handler.generation(), 2);
  EXPECT_EQ(awaitTask(std::move(second)), RecoveryApplyOutcome::savedForReconnect);
  // Cleared so that any save by the first call would show.
  steps->saved.reset();
  firstRedeem.complete();
  EXPECT_EQ(awaitTask(std::move(first)), RecoveryApplyOutcome::superseded);
  EXPECT_FALSE(steps->saved) << "the superseded call stored nothing";

  steps->redeemGate.close();
  auto signedOut = handler.handle(payload);
  // The generation is still 3, so only the changed token makes this call superseded.
  steps->token = QStringLiteral("other");
  steps->redeemGate.open();
  EXPECT_EQ(awaitTask(std::move(signedOut)), RecoveryApplyOutcome::superseded);
  EXPECT_FALSE(steps->saved);
}

}  // namespace
}  // namespace ostrel::ui
