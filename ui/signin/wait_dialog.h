// The sign-in screen's wait: a modal dialog with a spinner beside a text and
// one action, "Cancel", that closes the dialog only: the flow behind it goes
// on. Neither a click outside nor the back action closes it.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>

class QLabel;
class QPushButton;

namespace ostrel::ui {

class Route;

class WaitDialog : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kSpinnerSize = 28;
  static constexpr int kSpinnerGap = 18;

  WaitDialog(const QString& text, const QString& cancelLabel, QWidget* parent = nullptr);

  // Shows the dialog over the navigator of `context`; null when it has none.
  static WaitDialog* show(QWidget* context, const QString& text, const QString& cancelLabel);
  // Closes the dialog from the flow: only while its route is still active.
  void close();

  QLabel* text() const { return _text; }
  QPushButton* cancelButton() const { return _cancel; }

 private:
  QLabel* _text;
  QPushButton* _cancel;
  QPointer<Route> _route;
};

}  // namespace ostrel::ui
