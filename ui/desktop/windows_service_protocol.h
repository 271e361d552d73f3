// The UI side of the service pipe's format: one JSON request line out, one JSON
// response line in. Shares no code with the service; its limits and error codes
// are the client's own.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "ui/foundation/json.h"
#include "ui/foundation/platform_exception.h"

namespace ostrel::ui {

// Largest request and response line, line feed included for requests.
inline constexpr qsizetype kWindowsServiceMaxMessageBytes = 4 * 1024 * 1024;

// Codes the client raises itself; the service never sends them.
inline constexpr char kServiceIoError[] = "service_io_error";
inline constexpr char kServiceUnavailable[] = "service_unavailable";
inline constexpr char kServiceTimeout[] = "service_timeout";
inline constexpr char kServiceProtocolError[] = "service_protocol_error";
inline constexpr char kServiceError[] = "service_error";

// What one round trip on a worker hands back: the reply bytes, or a code and
// message when there is no reply.
struct WindowsPipeOutcome {
  std::optional<QByteArray> response;
  std::optional<QString> code;
  std::optional<QString> message;

  static WindowsPipeOutcome reply(QByteArray bytes) { return {std::move(bytes), std::nullopt, std::nullopt}; }
  static WindowsPipeOutcome failure(QString code, QString message) {
    return {std::nullopt, std::move(code), std::move(message)};
  }
};

// {"method":…,"params":{…}} and a line feed, as UTF-8. `arguments`, when
// given, must be an object; its entries keep their order. Throws
// PlatformException bad_request "request is larger than 4 MiB".
QByteArray encodeWindowsServiceRequest(const QString& method, const std::optional<Json>& arguments);

// The `result` of a response (null when absent), or a PlatformException with
// the service's code or one of the client's protocol codes.
Json decodeWindowsServiceResponse(const QByteArray& bytes);

// The decoded reply of an outcome, or its failure as a PlatformException.
Json resolveWindowsPipeOutcome(const WindowsPipeOutcome& outcome);

// The failure of a method outside the channel's fixed set.
MissingPluginException windowsServiceNotImplemented(const QString& method);

}  // namespace ostrel::ui
