// The failures of platform calls (the service pipe among them): one exception
// type that carries a short lower snake case code and an optional message, and
// the separate failure of a method that no platform side serves.
#pragma once

#include <QString>
#include <exception>
#include <optional>
#include <string>

namespace ostrel::ui {

class PlatformException : public std::exception {
 public:
  explicit PlatformException(QString code, std::optional<QString> message = std::nullopt);

  const QString& code() const { return _code; }
  const std::optional<QString>& message() const { return _message; }
  // "PlatformException(code, message)", for logs.
  const char* what() const noexcept override { return _what.c_str(); }

 private:
  QString _code;
  std::optional<QString> _message;
  std::string _what;
};

// A method that the channel does not implement. Deliberately not a
// PlatformException: callers that map platform codes must not mistake it for one.
class MissingPluginException : public std::exception {
 public:
  explicit MissingPluginException(QString message);

  const QString& message() const { return _message; }
  const char* what() const noexcept override { return _what.c_str(); }

 private:
  QString _message;
  std::string _what;
};

}  // namespace ostrel::ui
