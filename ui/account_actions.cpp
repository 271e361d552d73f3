/*
 * Signs out or deletes the account after a shared preparation: the tunnel is stopped and its retry
 * brake reset through the engine seam, then the analytics identity is reset. Each step is awaited
 * before the next starts, so the account store is called only after both resets finish. Deletion
 * turns the store's boolean answer into an AccountDeletionOutcome.
 */
#include "ui/account_actions.h"

#include "ui/account.h"
#include "ui/analytics.h"
#include "ui/vpn_engine_seam.h"

namespace ostrel::ui {
namespace {

QCoro::Task<void> stopTunnelAndReset() {
  // VpnEngineSeam::current() is read when the coroutine runs, so whichever engine is installed at
  // that moment is the one stopped.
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
  co_return deleted ? AccountDeletionOutcome::deleted : AccountDeletionOutcome::failed;
}

}  // namespace ostrel::ui
