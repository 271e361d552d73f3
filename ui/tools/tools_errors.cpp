/*
 * Builds the text and hash forms of ToolsError and maps any caught exception onto one of the two
 * transport failure types. The constructor runs toString to fill the string that what() returns,
 * and asProbeFailure relies on failureKindName to name any other exception.
 */
#include "ui/tools/tools_errors.h"

#include <QHashFunctions>
#include <array>

namespace ostrel::ui::tools {

QString toolsErrorKindText(ToolsErrorKind kind) {
  static const std::array<const char*, 8> texts = {"unavailable",     "unauthorized", "rate_limited", "timeout",
                                                   "cancelled",       "invalid_response", "http_status", "network"};
  const auto index = static_cast<size_t>(kind);
  // A cast value past the eight known kinds reads as "unknown" rather than indexing beyond the
  // array.
  return index < texts.size() ? QString::fromLatin1(texts[index]) : QStringLiteral("unknown");
}

ToolsError::ToolsError(ToolsErrorKind kind, std::optional<QString> detail, std::optional<qint64> detailNumber,
                       std::optional<double> retryAfterSeconds)
    : _kind(kind),
      _detail(std::move(detail)),
      _detailNumber(detailNumber),
      _retryAfter(retryAfterSeconds),
      _what(toString().toStdString()) {}

QString ToolsError::toString() const {
  QString text = QStringLiteral("ToolsError.") + toolsErrorKindText(_kind);
  if (_detail) text += QLatin1Char('(') + *_detail + QLatin1Char(')');
  // Example: timeout with detail "x" and number 5 gives "ToolsError.timeout(x)(5)".
  if (_detailNumber) text += QLatin1Char('(') + QString::number(*_detailNumber) + QLatin1Char(')');
  if (_retryAfter) text += QStringLiteral("(retryAfter: ") + QString::number(*_retryAfter) + QLatin1Char(')');
  return text;
}

size_t qHash(const ToolsError& error, size_t seed) {
  QtPrivate::QHashCombine combine;
  seed = combine(seed, static_cast<int>(error.kind()));
  seed = combine(seed, error.detail().value_or(QString()));
  // The presence flags are mixed in as well, so an absent value and a present empty text or zero
  // hash apart, as operator== also tells them apart.
  seed = combine(seed, error.detail().has_value());
  seed = combine(seed, error.detailNumber().value_or(0));
  seed = combine(seed, error.detailNumber().has_value());
  seed = combine(seed, error.retryAfterSeconds().value_or(0.0));
  return combine(seed, error.retryAfterSeconds().has_value());
}

RawProbeFailure::RawProbeFailure(QString code)
    : _code(std::move(code)),
      _what(QStringLiteral("RawProbeFailure(") + _code + QLatin1Char(')')),
      _whatUtf8(_what.toStdString()) {}

QString failureKindName(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const UrlError&) {
    return QStringLiteral("UrlError");
  } catch (const ArgumentError&) {
    return QStringLiteral("ArgumentError");
  } catch (const std::bad_alloc&) {
    return QStringLiteral("OutOfMemoryError");
  } catch (...) {
    return QStringLiteral("UnexpectedError");
  }
}

std::exception_ptr asProbeFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ToolsError&) {
    return failure;
  } catch (const RawProbeFailure&) {
    return failure;
  } catch (...) {
    // Example: a std::bad_alloc leaves as RawProbeFailure("OutOfMemoryError"), whereas the two
    // transport types keep their own pointer.
    return std::make_exception_ptr(RawProbeFailure(failureKindName(failure)));
  }
}

}  // namespace ostrel::ui::tools
