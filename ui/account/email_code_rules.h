// The e-mail code sign-in's rules that every screen offering it follows (the
// sign-in screen's sheet in both looks, the TV's e-mail sign-in): which
// addresses are sent, what each answer to a code request means, and the two
// requests themselves.
#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/foundation/json.h"

namespace ostrel::ui {

// The address as it is sent: without surrounding white space. Answers empty
// when the rest lacks an "@" or a "." anywhere: nothing is sent then. The
// e-mail opt-in checks a typed address by the same shape.
QString sendableEmailAddress(const QString& typed);

// What the screen says after a code request.
enum class EmailSendMessage {
  codeSent,    // "Code sent — check your email." as a plain message
  hint,        // the address hint, as an error
  sendFailed,  // "Couldn't send the code. Try again." as an error
};

struct EmailSendAnswer {
  // The screen moves on to code entry.
  bool codeSent = false;
  EmailSendMessage message = EmailSendMessage::sendFailed;
  bool isError = true;
};

// The answer to a code request of `status` (-1: no backend answered). 200
// moves to code entry with "code sent"; 400 stays at address entry with the
// hint; any other status moves to code entry (the code can be asked for
// again there) with "send failed". No answer at all counts as a failure: the
// mail may have gone out, so code entry is offered, but the user is not told
// a mail is on its way.
EmailSendAnswer emailSendAnswer(int status);

// Asks the backend to mail a code to `address`: the answer's status, -1 when
// no backend answered or the request failed.
QCoro::Task<int> requestEmailCode(QString address);

// Checks `code` for `address`: the sign-in payload, none when the code is
// wrong or ran out or the request failed.
QCoro::Task<std::optional<Json>> verifyEmailCode(QString address, QString code);

}  // namespace ostrel::ui
