// The base of the kit's failures that carry nothing but a message for logs and
// for the caller to map (a text in the wrong form, a wait that ran out).
#pragma once

#include <QString>
#include <exception>
#include <string>

namespace ostrel::ui {

class MessageException : public std::exception {
 public:
  explicit MessageException(QString message) : _message(std::move(message)), _what(_message.toStdString()) {}

  const QString& message() const { return _message; }
  const char* what() const noexcept override { return _what.c_str(); }

 private:
  QString _message;
  std::string _what;
};

}  // namespace ostrel::ui
