// The checkup's own failures and the short texts its facts carry for any failure.
#pragma once

#include <QString>
#include <exception>
#include <string>

namespace ostrel::ui {

// A failure with a short lower snake case code ("doh_unavailable", "tls_chain_empty").
class CheckupError : public std::exception {
 public:
  explicit CheckupError(QString code) : _code(std::move(code)), _what(_code.toStdString()) {}

  const QString& code() const { return _code; }
  const char* what() const noexcept override { return _what.c_str(); }

 private:
  QString _code;
  std::string _what;
};

// A CheckupError's code, "timeout" for a wait that ran out, else the failure's
// text cut to 120 characters.
QString checkupErrorText(const std::exception_ptr& failure);

}  // namespace ostrel::ui
