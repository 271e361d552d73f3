/*
 * Account operations for the screens. Sign-out and deletion share one preparation that stops the
 * tunnel and resets the analytics identity before the account store is touched. The support and
 * recovery actions each resolve an optional link and open it outside the app, answering false when
 * there is no link. Reloads of a running tunnel all queue on one process-wide serial chain, so
 * they never overlap. Going to onboarding replaces the whole route stack.
 */
#include "ui/actions/account_actions.h"

#include "ui/account/account.h"
#include "ui/account/recovery_service.h"
#include "ui/actions/support_mail_link.h"
#include "ui/connection/config_builder.h"
#include "ui/engine/vpn_engine.h"
#include "ui/engine/vpn_engine_seam.h"
#include "ui/foundation/app_routing.h"
#include "ui/foundation/navigator.h"
#include "ui/foundation/safe_url_launcher.h"
#include "ui/foundation/serial_chain.h"
#include "ui/l10n/app_localizations.h"
#include "ui/records/deployment_settings.h"
#include "ui/telemetry/analytics.h"

namespace ostrel::ui {
namespace {

QCoro::Task<void> stopTunnelAndReset() {
  auto engine = stopTunnelAndResetRetryBrake(VpnEngineSeam::current());
  co_await engine;
  auto analytics = Analytics::reset();
  co_await analytics;
}

}  // namespace

QString toString(AccountDeletionOutcome outcome) {
  return outcome == AccountDeletionOutcome::deleted ? QStringLiteral("AccountDeletionOutcome.deleted")
                                                    : QStringLiteral("AccountDeletionOutcome.failed");
}

void AccountActions::goToOnboarding(QWidget* context) {
  Navigator* navigator = Navigator::of(context);
  // A context that is not inside any navigator leaves every route untouched.
  if (navigator == nullptr) return;
  // The page is built before the stack changes, so a builder that throws leaves the current routes
  // in place.
  navigator->pushAndRemoveAll(AppRouting::onboarding(context));
}

QCoro::Task<void> AccountActions::signOut() {
  auto prepare = stopTunnelAndReset();
  co_await prepare;
  auto logout = Account::logout();
  co_await logout;
}

QCoro::Task<AccountDeletionOutcome> AccountActions::deleteAccount() {
  auto prepare = stopTunnelAndReset();
  co_await prepare;
  auto remove = Account::deleteAccount();
  const bool deleted = co_await remove;
  // Any false answer from the store becomes failed, including the case where no request could be
  // sent for lack of a token.
  co_return deleted ? AccountDeletionOutcome::deleted : AccountDeletionOutcome::failed;
}

QCoro::Task<bool> AccountActions::contactSupport(const AppLocalizations& texts) {
  auto prepare = SupportMailLink::current().link(texts);
  const std::optional<QUrl> link = co_await prepare;
  // Without a link nothing is launched and the result is false.
  if (!link) co_return false;
  auto open = safeLaunchUrl(*link, LaunchMode::externalApplication);
  // The launcher's own answer becomes the result, so a launch that fails also yields false.
  co_return co_await open;
}

QString AccountActions::supportFallback(const AppLocalizations& texts) {
  return texts.support() + QStringLiteral(": ") + DeploymentSettings::current().supportEmail;
}

QCoro::Task<bool> AccountActions::openRecoveryBot() {
  auto resolve = RecoveryService::resolveBotUrl();
  const std::optional<QUrl> link = co_await resolve;
  if (!link) co_return false;
  auto open = safeLaunchUrl(*link, LaunchMode::externalApplication);
  co_return co_await open;
}

namespace {

// Every reload waits for the one before it: each turn asks the service and
// builds its configuration when it starts, so the last change's
// configuration is the last the service gets.
SerialChain& reloadOrder() {
  // A function-local static, built on first use and shared by every caller, so all reloads wait on
  // this one chain.
  static SerialChain chain;
  return chain;
}

QCoro::Task<void> reloadOnce() {
  try {
    // Asked inside the turn, so each reload sees the tunnel's state as the previous turn left it.
    auto running = VpnEngine::isRunning();
    if (!co_await running) co_return;
    // The link and settings are read when the turn starts, not when it was queued, so a change
    // made while this turn waited is already in the configuration it sends.
    const QString link = Account::configLink();
    const QString config = buildCoreConfig(link);
    const QStringList fallbacks = buildFallbackCoreConfigs(link);
    auto reload = VpnEngine::reload(config, fallbacks);
    co_await reload;
  } catch (...) {
    // Reported nowhere: the tunnel keeps running with its old configuration.
  }
}

}  // namespace

QCoro::Task<void> AccountActions::reloadVpnIfRunning() {
  auto turn = reloadOrder().enqueue<void>(reloadOnce);
  co_await turn;
}

}  // namespace ostrel::ui
