#include "ui/account/email_code_rules.h"

namespace ostrel::ui {

QString sendableEmailAddress(const QString& typed) {
  QString address = typed.trimmed();
  if (!address.contains(QLatin1Char('@')) || !address.contains(QLatin1Char('.'))) return {};
  return address;
}

EmailSendAnswer emailSendAnswer(int status) {
  if (status == 200) return {true, EmailSendMessage::codeSent, false};
  if (status == 400) return {false, EmailSendMessage::hint, true};
  return {true, EmailSendMessage::sendFailed, true};
}

}  // namespace ostrel::ui
