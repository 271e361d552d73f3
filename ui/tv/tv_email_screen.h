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

class LocalizationScope;
class TvButton;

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

 private:
  void build(LocalizationScope& scope);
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
