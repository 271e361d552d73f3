// The user-level account operations that the settings, profile and device
// screens offer: each puts together the tunnel, the telemetry and the account
// store, so a screen calls one operation and only decides what to show.
#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

class QWidget;

namespace ostrel::ui {

class AppLocalizations;

enum class AccountDeletionOutcome { deleted, failed };

// "AccountDeletionOutcome.deleted" or "AccountDeletionOutcome.failed".
QString toString(AccountDeletionOutcome outcome);

class AccountActions {
 public:
  AccountActions() = delete;

  // Leaves for the onboarding: on the navigator of `context`, the page built
  // by AppRouting::onboarding becomes the only route, so the back action
  // cannot return to the signed-in screens.
  static void goToOnboarding(QWidget* context);

  // Stops the tunnel (failures ignored), resets the retry brake and the
  // telemetry identity, then signs out of the account.
  static QCoro::Task<void> signOut();
  // As signOut, with the backend's deletion; the local account is cleared
  // whatever the backend answered.
  static QCoro::Task<AccountDeletionOutcome> deleteAccount();
  // Opens the support mail, with the diagnostics report in its body, in the
  // user's mail program; whether it opened. False while no link is installed
  // (SupportMailLink); a failure to prepare the link reaches the caller.
  static QCoro::Task<bool> contactSupport(const AppLocalizations& texts);
  // "Support: " and the support e-mail address, in the texts' language; shown
  // when no mail program could be opened.
  static QString supportFallback(const AppLocalizations& texts);
  // Opens the recovery-bot link outside the application; false when there is
  // no link (an account not signed in through Telegram has none) or it could
  // not be opened.
  static QCoro::Task<bool> openRecoveryBot();
  // After a routing choice changed: when the tunnel runs, reloads it with the
  // active link's document and its fallbacks. Never fails; a tunnel that
  // cannot be reloaded keeps its old configuration.
  static QCoro::Task<void> reloadVpnIfRunning();
};

}  // namespace ostrel::ui
