// The backend's sign-out and account deletion. Both carry the token in the
// body as well as in the bearer header, and are sent through `_send` with the
// content type first and the bearer header second.
#include "ui/api/api_client.h"

namespace ostrel::ui {
namespace {

QCoro::Task<std::optional<ApiAnswer>> postTokenBody(QString path, QString token, std::chrono::milliseconds timeout) {
  ApiHeaders headers{{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
  headers.append(ApiClient::_authHeaders(token));
  const QByteArray payload = QByteArray::fromStdString(Json{{"token", token.toStdString()}}.dump());
  auto send = ApiClient::_send(apiPost(ApiClient::_http(), path, headers, payload), {.retryPolicy = ApiRetryPolicy::idempotent, .timeout = timeout});
  co_return co_await send;
}

}  // namespace

QCoro::Task<void> ApiClient::logout(QString token) {
  auto send = postTokenBody(QStringLiteral("/api/auth/logout"), std::move(token), std::chrono::seconds(10));
  co_await send;
}

QCoro::Task<bool> ApiClient::deleteAccount(QString token) {
  auto send = postTokenBody(QStringLiteral("/api/account/delete"), std::move(token), std::chrono::seconds(20));
  const std::optional<ApiAnswer> answer = co_await send;
  co_return answer && answer->status == 200;
}

}  // namespace ostrel::ui
