// The failure of an operation that ran out of its time: one message for logs
// and for the caller to tell it apart from other failures. The operation that
// was waited for may still be running; only the wait ended.
#pragma once

#include <QString>
#include <exception>
#include <string>

namespace ostrel::ui {

class TimeoutException : public std::exception {
 public:
  explicit TimeoutException(QString message) : _message(std::move(message)), _what(_message.toStdString()) {}

  const QString& message() const { return _message; }
  const char* what() const noexcept override { return _what.c_str(); }

 private:
  QString _message;
  std::string _what;
};

}  // namespace ostrel::ui
