// The TV's sign-in by e-mail code: the address and, once a code went out, the
// code field on the left with the main button; the message line, a resend
// and "Cancel" on the right. It closes its route with the backend's sign-in
// payload (a Json in the QVariant), or with nothing when the user leaves.
#pragma once

#include <QMetaType>
#include <QString>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/foundation/json.h"

class QLabel;
class QLineEdit;

Q_DECLARE_METATYPE(ostrel::ui::Json)

namespace ostrel::ui {

class TvButton;

// What the answer to a code request means for the screen. No answer at all
// (−1) is a failure to say, yet the code may have gone out before the answer
// was lost, so the screen still moves to code entry, where a resend asks again.
struct EmailSendOutcome {
  enum class Message { codeSent, hint, sendFailed };
  bool codeEntry;  // the code was (or may have been) sent
  Message message;
};
EmailSendOutcome emailSendOutcome(int status);

class TvEmailScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kLeftWidth = 520;

  explicit TvEmailScreen(QWidget* parent = nullptr);

  bool codeSent() const { return _codeSent; }
  bool busy() const { return _busy; }
  const std::optional<QString>& message() const { return _message; }

  QCoro::Task<void> _send();
  QCoro::Task<void> _verify();
  void _say(const QString& text);

 protected:
  bool event(QEvent* event) override;

 private:
  void build();
  void _rebuild();

  bool _built = false;
  bool _codeSent = false;
  bool _busy = false;
  std::optional<QString> _message;

  QLineEdit* _address = nullptr;
  QWidget* _codeBox = nullptr;
  QLineEdit* _code = nullptr;
  TvButton* _sendButton = nullptr;
  TvButton* _verifyButton = nullptr;
  QLabel* _messageLine = nullptr;
  TvButton* _resend = nullptr;
};

}  // namespace ostrel::ui
