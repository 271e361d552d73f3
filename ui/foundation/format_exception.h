// The failure of reading a text that is not in the expected form (a share
// link, a configuration parameter): one message, meant for logs and for the
// caller to map; never a platform failure.
#pragma once

#include <QString>
#include <exception>
#include <string>

namespace ostrel::ui {

class FormatException : public std::exception {
 public:
  explicit FormatException(QString message) : _message(std::move(message)), _what(_message.toStdString()) {}

  const QString& message() const { return _message; }
  const char* what() const noexcept override { return _what.c_str(); }

 private:
  QString _message;
  std::string _what;
};

}  // namespace ostrel::ui
