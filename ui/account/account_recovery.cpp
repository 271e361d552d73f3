// Account: the recovery-bot link kept with the session secrets.
#include "ui/account/account.h"
#include "ui/account/account_state.h"

namespace ostrel::ui {

using namespace account_detail;

namespace {

// Both conditions are required: a logged-in session and the stored auth method "telegram".
bool signedInThroughTelegram() { return Account::loggedIn() && Account::authMethod() == QLatin1String("telegram"); }

}  // namespace

QCoro::Task<bool> Account::saveRecoveryBotClaim(RecoveryBotClaim claim, QString token) {
  // The caller's token must still be the current one, so a claim fetched for an earlier session is
  // refused before anything is written.
  if (!signedInThroughTelegram() || token != Account::token()) co_return false;
  const QString link = claim.uri.toString(QUrl::FullyEncoded);
  // The expiry is stored as whole seconds since the epoch.
  const qint64 expiresAt = std::chrono::duration_cast<std::chrono::seconds>(claim.expiresAt.time_since_epoch()).count();
  auto change = _mutateSessionSecrets([token, link, expiresAt](const SessionSecretSnapshot& s) {
    if (s.token != token) return s;  // another sign-in came first
    return s.copyWith({.recoveryBotUrl = link, .recoveryExpiresAt = expiresAt});
  });
  co_await change;
  // The session may change while the mutation waits its turn. The claim counts as saved only if
  // the same Telegram session is still current afterwards.
  co_return signedInThroughTelegram() && Account::token() == token;
}

std::optional<RecoveryBotClaim> Account::recoveryBotClaim() {
  if (!signedInThroughTelegram()) return std::nullopt;
  const SessionSecretSnapshot& session = state().sessionSecrets;
  // The claim is rebuilt from the stored link and expiry, with the account's clock handed to
  // tryParse.
  return RecoveryBotClaim::tryParse(session.recoveryBotUrl, session.recoveryExpiresAt, *state().time);
}

}  // namespace ostrel::ui
