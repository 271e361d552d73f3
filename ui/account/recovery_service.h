// The recovery-bot link of a Telegram account: fetched fresh from the backend,
// kept with the session secrets, and offered from the stored copy while the
// backend cannot be reached.
#pragma once

#include <QUrl>
#include <optional>
#include <qcoro/qcorotask.h>

namespace ostrel::ui {

class RecoveryService {
 public:
  RecoveryService() = delete;

  // For an account signed in through Telegram: asks for a fresh link and
  // stores it; the link once stored for that same sign-in, else none. Never
  // throws.
  static QCoro::Task<std::optional<QUrl>> refresh();
  // As refresh, but the stored, still valid link when the backend is
  // unavailable.
  static QCoro::Task<std::optional<QUrl>> resolveBotUrl();
};

}  // namespace ostrel::ui
