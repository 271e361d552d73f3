// A plain alert dialog in the theme's look: a title, a body text (or a
// content widget of the caller's) and a row of actions at the end, each
// answering its value. A click outside or the back action answers none (an
// invalid QVariant) unless the options turn them off.
//
//   auto ask = showAlertDialog(this, {.title = t.removeDeviceTitle(), .body = name,
//       .actions = {{t.cancel(), false}, {t.remove(), true, AlertActionStyle::danger}}});
//   const QVariant answer = co_await ask;
//   if (!isMounted(self) || answer != QVariant(true)) co_return;
#pragma once

#include <QFrame>
#include <QString>
#include <QVariant>
#include <vector>
#include <qcoro/qcorotask.h>

#include "ui/foundation/navigator.h"

class QPushButton;

namespace ostrel::ui {

enum class AlertActionStyle {
  text,    // muted text button
  filled,  // accent, white text
  danger,  // white on red
};

struct AlertAction {
  QString label;
  // What the dialog answers when this action closes it (valid, so that it
  // differs from none).
  QVariant value;
  AlertActionStyle style = AlertActionStyle::text;
  // The button's object name (none when empty).
  QString key{};
};

struct AlertSpec {
  QString title{};
  // Shown as written, never as markup.
  QString body{};
  // In place of the body when given; the dialog takes it.
  QWidget* content = nullptr;
  std::vector<AlertAction> actions{};
  // Where the dialog sits and what closes it besides its actions.
  DialogOptions options{.horizontalInset = 32, .fillWidth = true};
  // The dialog's object name.
  QString key = QStringLiteral("alert-dialog");
};

// The dialog's frame, before it is shown (tests and the screenshot build it).
class AlertDialog : public QFrame {
  Q_OBJECT

 public:
  explicit AlertDialog(AlertSpec spec, QWidget* parent = nullptr);
  const std::vector<QPushButton*>& buttons() const { return _buttons; }

 signals:
  void answered(const QVariant& value);

 private:
  std::vector<QPushButton*> _buttons;
};

// Shows the dialog on the navigator of `context` and answers the value of the
// action that closed it, or none (also when `context` has no navigator).
QCoro::Task<QVariant> showAlertDialog(QWidget* context, AlertSpec spec);

// A question that its confirming action answers yes, and its muted cancel
// action (or whatever else closes the dialog) no.
struct ConfirmSpec {
  QString title{};
  QString body{};
  // In place of the body when given; the dialog takes it.
  QWidget* content = nullptr;
  QString cancel{};
  QString confirm{};
  AlertActionStyle confirmStyle = AlertActionStyle::filled;
  // The dialog is named "<key>-dialog", its actions "<key>-cancel" and "<key>-confirm".
  QString key{};
};

// Shows the question as an alert dialog; true only when the confirming action closed it.
QCoro::Task<bool> confirmDialog(QWidget* context, ConfirmSpec spec);

}  // namespace ostrel::ui
