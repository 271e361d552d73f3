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

// Names a failure that is neither a CheckupError nor a time-out; null for one
// that is no std::exception.
using OtherFailureText = QString (*)(const std::exception* failure);

// The failure's text cut to 120 characters, "unknown failure" without one.
QString failureMessage(const std::exception* failure);

// A CheckupError's code, "timeout" for a wait that ran out, else `other` of
// the failure: the facts' texts by default, the fetcher's codes with
// liveErrorText.
QString checkupErrorText(const std::exception_ptr& failure, OtherFailureText other = failureMessage);

}  // namespace ostrel::ui
