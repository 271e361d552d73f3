/*
 * Builds request lines and reads response lines for the service pipe. Encoding puts method and
 * params in one object, dumps it compactly with a line feed, and refuses anything over 4 MiB.
 * Decoding takes only the first line, checks its UTF-8 and JSON, and requires a boolean ok. It
 * then returns result, or throws PlatformException with the service's code and message.
 * resolveWindowsPipeOutcome feeds a worker's outcome into the decoder or turns its failure into
 * the exception.
 */
#include "ui/desktop/windows_service_protocol.h"

#include <QStringDecoder>

namespace ostrel::ui {
namespace {

bool isValidUtf8(const QByteArray& bytes) {
  // Stateless keeps no decoder state between calls, so the line is judged as a whole; only
  // hasError is used and the decoded text is dropped.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString unused = decoder.decode(bytes);
  return !decoder.hasError();
}

}  // namespace

QByteArray encodeWindowsServiceRequest(const QString& method, const std::optional<Json>& arguments) {
  // params is always an object, {} when no arguments are given.
  Json params = Json::object();
  if (arguments) {
    // Any non-object argument, including an array or a scalar, fails with invalid_argument before
    // anything is sent.
    if (!arguments->is_object()) throw std::invalid_argument("service call arguments must be a map");
    for (const auto& [key, value] : arguments->items()) params[key] = value;
  }
  Json request = Json::object();
  // Key order in the output follows insertion order, as the encoding tests show, so "method" comes
  // before "params".
  request["method"] = jsonText(method);
  request["params"] = std::move(params);
  // Texts come from QString and are valid UTF-8; strict keeps it that way.
  std::string text = request.dump(-1, ' ', false, Json::error_handler_t::strict);
  text.push_back('\n');
  // The size includes the line feed: a line of exactly 4194304 bytes passes and one more byte is
  // refused.
  if (static_cast<qsizetype>(text.size()) > kWindowsServiceMaxMessageBytes) {
    throw PlatformException("bad_request", QStringLiteral("request is larger than 4 MiB"));
  }
  return QByteArray::fromStdString(text);
}

Json decodeWindowsServiceResponse(const QByteArray& bytes) {
  const qsizetype lineFeed = bytes.indexOf('\n');
  // Without a line feed the whole buffer is the line; with a leading line feed the line is empty
  // and fails to parse.
  const QByteArray line = lineFeed < 0 ? bytes : bytes.left(lineFeed);

  if (!isValidUtf8(line)) {
    throw PlatformException(kServiceProtocolError, QStringLiteral("malformed service response: invalid UTF-8"));
  }
  Json response;
  try {
    // The whole line must be one JSON value; trailing text makes the parse fail, while a "\r"
    // before the line feed is whitespace and passes.
    response = parseJson(std::string_view(line.constData(), size_t(line.size())));
  } catch (const Json::exception& e) {
    throw PlatformException(kServiceProtocolError,
                            QStringLiteral("malformed service response: ") + QString::fromUtf8(e.what()));
  }

  if (!response.is_object() || !response.contains("ok") || !response["ok"].is_boolean()) {
    throw PlatformException(kServiceProtocolError, QStringLiteral("service response has no \"ok\" field"));
  }
  if (response["ok"].get<bool>()) {
    const auto result = response.find("result");
    // A missing result decodes as JSON null, the same as an explicit null.
    return result == response.end() ? Json() : *result;
  }

  QString code = QString::fromLatin1(kServiceError);
  // Only a non-empty string code is used; "" or a number such as 7 leaves service_error.
  if (const auto it = response.find("code"); it != response.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
    code = jsonString(*it);
  }
  std::optional<QString> message;
  // Any non-null message is turned into text, so 12 becomes "12"; an absent or null message stays
  // none.
  if (const auto it = response.find("message"); it != response.end() && !it->is_null()) message = jsonTextForm(*it);
  throw PlatformException(code, message);
}

Json resolveWindowsPipeOutcome(const WindowsPipeOutcome& outcome) {
  // A reply wins over any code or message also set in the outcome.
  if (outcome.response) return decodeWindowsServiceResponse(*outcome.response);
  // An outcome with neither reply nor code falls back to service_io_error, and its message may be
  // none.
  throw PlatformException(outcome.code.value_or(QString::fromLatin1(kServiceIoError)), outcome.message);
}

MissingPluginException windowsServiceNotImplemented(const QString& method) {
  return MissingPluginException(QStringLiteral("No implementation found for method ") + method +
                                QStringLiteral(" on channel ostrel/vpn (Windows service)"));
}

}  // namespace ostrel::ui
