// The failures of the speed and ping tools' transport: `ToolsError` for the
// kinds a caller acts on (time-outs, cancellation, replies out of bounds) and
// `RawProbeFailure` for everything the raw connection itself rejects, each
// named by a short code.
#pragma once

#include <QString>
#include <exception>
#include <optional>
#include <string>

namespace ostrel::ui::tools {

// In wire order: the index is what a failure reply carries.
enum class ToolsErrorKind {
  unavailable,
  unauthorized,
  rateLimited,
  timeout,
  cancelled,
  invalidResponse,
  httpStatus,
  network,
};

// "unavailable", "rate_limited", … as the kind is written in text forms.
QString toolsErrorKindText(ToolsErrorKind kind);

class ToolsError : public std::exception {
 public:
  explicit ToolsError(ToolsErrorKind kind, std::optional<QString> detail = std::nullopt,
                      std::optional<qint64> detailNumber = std::nullopt,
                      std::optional<double> retryAfterSeconds = std::nullopt);

  ToolsErrorKind kind() const { return _kind; }
  const std::optional<QString>& detail() const { return _detail; }
  const std::optional<qint64>& detailNumber() const { return _detailNumber; }
  const std::optional<double>& retryAfterSeconds() const { return _retryAfter; }

  // "ToolsError.invalid_response(body_too_large)": the kind, then each part present.
  QString toString() const;
  const char* what() const noexcept override { return _what.c_str(); }

  bool operator==(const ToolsError& other) const {
    return _kind == other._kind && _detail == other._detail && _detailNumber == other._detailNumber &&
           _retryAfter == other._retryAfter;
  }

 private:
  ToolsErrorKind _kind;
  std::optional<QString> _detail;
  std::optional<qint64> _detailNumber;
  std::optional<double> _retryAfter;
  std::string _what;
};

size_t qHash(const ToolsError& error, size_t seed = 0);

// A request the raw connection refused or a reply it could not read, by code
// ("busy", "head_too_large", "ConnectionRefusedError", …).
class RawProbeFailure : public std::exception {
 public:
  explicit RawProbeFailure(QString code);

  const QString& code() const { return _code; }
  // "RawProbeFailure(busy)".
  QString toString() const { return _what; }
  const char* what() const noexcept override { return _whatUtf8.c_str(); }

  bool operator==(const RawProbeFailure& other) const { return _code == other._code; }

 private:
  QString _code;
  QString _what;
  std::string _whatUtf8;
};

// Names the kind of a failure that is neither of the two above, for a failure
// reply ("ArgumentError", "UrlError", "UnexpectedError").
QString failureKindName(const std::exception_ptr& failure);

// A value in a command that has the wrong type or is missing.
class ArgumentError : public std::exception {
 public:
  explicit ArgumentError(std::string what) : _what(std::move(what)) {}
  const char* what() const noexcept override { return _what.c_str(); }

 private:
  std::string _what;
};

// A URL that does not parse.
class UrlError : public ArgumentError {
 public:
  using ArgumentError::ArgumentError;
};

// The failure as it leaves the transport: a `ToolsError` or `RawProbeFailure`
// unchanged, anything else as a `RawProbeFailure` named by its kind.
std::exception_ptr asProbeFailure(const std::exception_ptr& failure);

}  // namespace ostrel::ui::tools
