/*
 * Redeems a recovery code for the signed-in account and applies the connection links it returns.
 * handle runs redeem, validate, save, running check and reload in that order, and returns a
 * RecoveryApplyOutcome for each way it ends. The three collaborators are interfaces passed to the
 * constructor; the default constructor uses the ApiClient, Account and VpnEngine versions. A
 * generation counter plus the session token let a newer call, or an account change, mark an older
 * call as superseded after each await.
 */
#include "ui/links/recovery_handler.h"

#include <QUrl>

#include "ui/account/account.h"
#include "ui/api/api_client.h"
#include "ui/connection/config_builder.h"
#include "ui/engine/vpn_engine.h"

namespace ostrel::ui {
namespace {

// Upper limit on links in a redeemed bundle, applied both before and after duplicates are removed.
constexpr qsizetype kMaxBundleEntries = 16;
// Links longer than this many characters are rejected before QUrl parses them.
constexpr qsizetype kMaxLinkLength = 16384;

// The outcome of a redeem that did not succeed.
RecoveryApplyOutcome failedRedeemOutcome(RecoveryRedeemStatus status) {
  switch (status) {
    case RecoveryRedeemStatus::unauthorized:
      return RecoveryApplyOutcome::unauthorized;
    case RecoveryRedeemStatus::forbidden:
      return RecoveryApplyOutcome::forbidden;
    case RecoveryRedeemStatus::alreadyUsed:
      return RecoveryApplyOutcome::alreadyUsed;
    case RecoveryRedeemStatus::deviceLimit:
      return RecoveryApplyOutcome::deviceLimit;
    case RecoveryRedeemStatus::expired:
      return RecoveryApplyOutcome::expired;
    case RecoveryRedeemStatus::unavailable:
      return RecoveryApplyOutcome::unavailable;
    // `success` never reaches here from handle, which returns early only for other statuses; it
    // and `invalidResponse` both fall through to invalidBundle.
    case RecoveryRedeemStatus::invalidResponse:
    case RecoveryRedeemStatus::success:
      break;
  }
  return RecoveryApplyOutcome::invalidBundle;
}

bool isAcceptableLink(const QString& link) {
  if (link.size() > kMaxLinkLength) return false;
  const QUrl uri(link, QUrl::StrictMode);
  return uri.isValid() && uri.scheme().toLower() == QLatin1String("vless");
}

}  // namespace

QString toString(RecoveryApplyOutcome outcome) {
  static const char* const names[] = {"applied",     "savedForReconnect", "superseded", "noSession",
                                      "unauthorized", "forbidden",        "alreadyUsed", "deviceLimit",
                                      "expired",     "invalidBundle",     "persistenceFailed", "unavailable"};
  // Indexes by the enum's value, so `names` must list the outcomes in declaration order. For
  // example, the outcome with value 2 becomes "RecoveryApplyOutcome.superseded".
  return QStringLiteral("RecoveryApplyOutcome.") + QLatin1String(names[static_cast<int>(outcome)]);
}

QCoro::Task<RecoveryRedeemResult> ApiRecoveryRedeemer::redeem(QString token, RecoveryPayload payload) {
  auto redeem = ApiClient::redeemRecovery(std::move(token), std::move(payload));
  co_return co_await redeem;
}

QString AccountRecoverySessionStore::currentToken() { return Account::token(); }

QCoro::Task<void> AccountRecoverySessionStore::saveBundle(QString config, QStringList links) {
  auto save = Account::saveConfigBundle(std::move(config), std::move(links));
  co_await save;
}

QCoro::Task<bool> EngineRecoveryVpnRuntime::isRunning() {
  auto running = VpnEngine::isRunning();
  co_return co_await running;
}

QCoro::Task<void> EngineRecoveryVpnRuntime::reload(QString coreConfig, QStringList fallbackCoreConfigs) {
  auto reload = VpnEngine::reload(std::move(coreConfig), std::move(fallbackCoreConfigs));
  co_await reload;
}

RecoveryHandler::RecoveryHandler(std::shared_ptr<RecoveryRedeemer> redeemer,
                                 std::shared_ptr<RecoverySessionStore> session,
                                 std::shared_ptr<RecoveryVpnRuntime> vpn)
    : _redeemer(std::move(redeemer)), _session(std::move(session)), _vpn(std::move(vpn)) {}

RecoveryHandler::RecoveryHandler()
    : RecoveryHandler(std::make_shared<ApiRecoveryRedeemer>(), std::make_shared<AccountRecoverySessionStore>(),
                      std::make_shared<EngineRecoveryVpnRuntime>()) {}

std::optional<ValidatedRecoveryBundle> RecoveryHandler::_validate(const std::optional<RecoveryConfigBundle>& bundle) {
  try {
    if (!bundle || bundle->config.isEmpty()) return std::nullopt;
    // Checks the raw entry count before removing duplicates, so 17 entries fail even if they are
    // all the same.
    if (bundle->configs.size() > kMaxBundleEntries) return std::nullopt;
    // The primary link comes first and stays first, whatever order the entries arrive in.
    QStringList links{bundle->config};
    for (const QString& entry : bundle->configs) {
      // Empty entries and repeats are skipped. For example, config a with entries [b, "", a] gives
      // links [a, b].
      if (!entry.isEmpty() && !links.contains(entry)) links.append(entry);
    }
    // The primary link plus 16 distinct entries makes 17 and fails here.
    if (links.size() > kMaxBundleEntries) return std::nullopt;
    QStringList built;
    for (const QString& link : links) {
      if (!isAcceptableLink(link)) return std::nullopt;
      built.append(buildCoreConfig(link));  // throws for a link it cannot build
    }
    // The first built config becomes the core config and the rest are its fallbacks: [a, b] gives
    // core(a) with fallbacks [core(b)].
    ValidatedRecoveryBundle valid{bundle->config, links, built.takeFirst(), built};
    return valid;
  } catch (...) {
    return std::nullopt;
  }
}

QCoro::Task<RecoveryApplyOutcome> RecoveryHandler::handle(RecoveryPayload payload) {
  // Each call takes a new generation, so only the newest call can get past the overtaken checks.
  const qint64 mine = ++_generation;
  const QString token = _session->currentToken();
  // Nothing is redeemed without a session token.
  if (token.isEmpty()) co_return RecoveryApplyOutcome::noSession;
  // Another handle started, or the account changed, while this one waited.
  auto overtaken = [this, mine, token] { return _generation != mine || _session->currentToken() != token; };

  RecoveryRedeemResult redeemed;
  try {
    auto redeem = _redeemer->redeem(token, std::move(payload));
    redeemed = co_await redeem;
  } catch (...) {
    // A redeemer that throws counts as unavailable.
    redeemed = {RecoveryRedeemStatus::unavailable};
  }
  // Checked after every await, so stale results from an older call or another account are never
  // saved or applied.
  if (overtaken()) co_return RecoveryApplyOutcome::superseded;
  if (redeemed.status != RecoveryRedeemStatus::success) co_return failedRedeemOutcome(redeemed.status);

  const std::optional<ValidatedRecoveryBundle> bundle = _validate(redeemed.bundle);
  if (!bundle) co_return RecoveryApplyOutcome::invalidBundle;

  try {
    auto save = _session->saveBundle(bundle->config, bundle->links);
    co_await save;
  } catch (...) {
    // A failed save returns at once; the VPN is neither asked nor reloaded.
    co_return RecoveryApplyOutcome::persistenceFailed;
  }
  if (overtaken()) co_return RecoveryApplyOutcome::superseded;

  bool running = false;
  try {
    auto ask = _vpn->isRunning();
    running = co_await ask;
  } catch (...) {
    // A failed running check counts as not running, so the links are only saved.
    running = false;
  }
  if (overtaken()) co_return RecoveryApplyOutcome::superseded;
  // The links are saved; a tunnel that is not running picks them up when it next connects.
  if (!running) co_return RecoveryApplyOutcome::savedForReconnect;

  try {
    auto reload = _vpn->reload(bundle->coreConfig, bundle->fallbackCoreConfigs);
    co_await reload;
  } catch (...) {
    co_return RecoveryApplyOutcome::savedForReconnect;  // the saved links wait for the next connect
  }
  // Only a completed reload of a running tunnel returns `applied`.
  co_return RecoveryApplyOutcome::applied;
}

}  // namespace ostrel::ui
