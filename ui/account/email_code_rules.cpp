/*
 * Trims a typed address and accepts it only if it has an "@" and a "." anywhere. It maps a code
 * request's HTTP status to the screen's next step and message. It also wraps the backend's start
 * and verify calls, so any exception becomes a logged -1 or an empty result.
 */
#include "ui/account/email_code_rules.h"

#include "ui/api/api_client.h"
#include "ui/foundation/debug_log.h"

namespace ostrel::ui {

QString sendableEmailAddress(const QString& typed) {
  QString address = typed.trimmed();
  // Both characters may sit anywhere, so "a.b@c" passes while "a@b" is refused.
  if (!address.contains(QLatin1Char('@')) || !address.contains(QLatin1Char('.'))) return {};
  return address;
}

EmailSendAnswer emailSendAnswer(int status) {
  if (status == 200) return {true, EmailSendMessage::codeSent, false};
  if (status == 400) return {false, EmailSendMessage::hint, true};
  return {true, EmailSendMessage::sendFailed, true};
}

QCoro::Task<int> requestEmailCode(QString address) {
  try {
    auto start = ApiClient::emailStart(std::move(address));
    co_return co_await start;
  } catch (...) {
    debugLog("email sign-in", "sending the code failed: " + errorText(std::current_exception()));
  }
  co_return -1;
}

QCoro::Task<std::optional<Json>> verifyEmailCode(QString address, QString code) {
  try {
    auto verify = ApiClient::emailVerify(std::move(address), std::move(code));
    co_return co_await verify;
  } catch (...) {
    debugLog("email sign-in", "verifying the code failed: " + errorText(std::current_exception()));
  }
  co_return std::nullopt;
}

}  // namespace ostrel::ui
