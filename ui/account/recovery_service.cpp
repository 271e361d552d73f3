/*
 * Both public calls share fetchBotUrl. It returns nothing unless the account is signed in through
 * Telegram, asks the backend to start recovery with the session token, and hands out a returned
 * link only after storing it with that token.
 */
#include "ui/account/recovery_service.h"

#include "ui/account/account.h"
#include "ui/api/api_client.h"

namespace ostrel::ui {
namespace {

QCoro::Task<std::optional<QUrl>> fetchBotUrl(bool storedWhenUnavailable) {
  if (!Account::loggedIn() || Account::authMethod() != QLatin1String("telegram")) co_return std::nullopt;
  const QString token = Account::token();
  try {
    auto start = ApiClient::startRecovery(token);
    const RecoveryStartResult result = co_await start;
    // Only resolveBotUrl falls back: an unavailable backend then yields the stored claim's link,
    // or nothing when none is stored.
    if (result.status == RecoveryStartStatus::unavailable && storedWhenUnavailable) {
      const std::optional<RecoveryBotClaim> stored = Account::recoveryBotClaim();
      co_return stored ? std::optional<QUrl>(stored->uri) : std::nullopt;
    }
    if (result.status != RecoveryStartStatus::success || !result.claim) co_return std::nullopt;
    auto save = Account::saveRecoveryBotClaim(*result.claim, token);
    if (!co_await save) co_return std::nullopt;
    co_return result.claim->uri;
  } catch (...) {
    co_return std::nullopt;  // a failed save offers no link
  }
}

}  // namespace

QCoro::Task<std::optional<QUrl>> RecoveryService::refresh() {
  auto fetch = fetchBotUrl(false);
  co_return co_await fetch;
}

QCoro::Task<std::optional<QUrl>> RecoveryService::resolveBotUrl() {
  auto fetch = fetchBotUrl(true);
  co_return co_await fetch;
}

}  // namespace ostrel::ui
