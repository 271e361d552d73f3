// The e-mail code sheet: the user types an address, asks for a code, types
// the code and confirms; the backend's sign-in payload comes back to the
// sign-in screen as the sheet's result. Closing it any other way hands back
// nothing, and a request still running then changes nothing on screen.
//
// This is the plain look and the state both looks share; the cartoon look
// draws the same state in its own style. Both show their messages inside the
// sheet, under the field in use, so a message neither covers the control
// needed next nor outlives the sheet; Enter in a field does what the button
// under it does.
#pragma once

#include <QMetaType>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/foundation/json.h"
#include "ui/foundation/navigator.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace ostrel::ui {

class AppLocalizations;
class Spinner;

// What the sheet reaches on the sign-in screen that opened it.
struct EmailSheetHost {
  // Holds (true) and releases (false) the sign-in screen's provisioning guard
  // for the time of a code verification.
  std::function<void(bool held)> holdProvisioning = {};
};

// The sheet's result: the sign-in payload of a verified code.
struct EmailSignInPayload {
  Json payload;
};

// A filled button that shows a small spinner in place of its label while busy.
class BusyFilledButton : public QPushButton {
 public:
  BusyFilledButton(const QString& label, const QString& key, int minimumHeight, QWidget* parent = nullptr);
  void setBusy(bool busy);
  bool isBusy() const { return _busy; }
  QString label() const { return _label; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString _label;
  Spinner* _spinner;
  bool _busy = false;
};

class EmailCodeSheet : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPadding = 20;
  static constexpr int kButtonHeight = 50;

  EmailCodeSheet(const AppLocalizations& texts, EmailSheetHost host, QWidget* parent = nullptr);

  // Shows `sheet` as a modal bottom sheet over the navigator of `context`
  // (up to the full height, closed by its barrier or by dragging it down) and
  // answers the payload it closed with, or none.
  static QCoro::Task<std::optional<Json>> open(QWidget* context, EmailCodeSheet* sheet,
                                               BottomSheetOptions options = plainSheetOptions());
  static BottomSheetOptions plainSheetOptions();

  // Asks for a code for the typed address (also the resend action). Neither
  // this nor verify does anything while a request runs, whatever asks.
  QCoro::Task<void> send();
  // Verifies the typed code; a payload closes the sheet with it.
  QCoro::Task<void> verify();

  bool codeSent() const { return _codeSent; }
  bool busy() const { return _busy; }
  // The plain look's message line ("" when none was said).
  QString noticeText() const;
  QLineEdit* emailField() const { return _email; }
  QLineEdit* codeField() const { return _code; }

 protected:
  // Brings the controls in line with the state.
  virtual void redraw();
  // Shows a message of the sheet.
  virtual void say(const QString& text, bool isError);
  // The field in use takes the focus when the sheet first shows.
  void showEvent(QShowEvent* event) override;

  // For a look of its own: the shared state and fields without the plain
  // look's controls (the look adds the fields to its own layout).
  struct OwnLook {};
  EmailCodeSheet(const AppLocalizations& texts, EmailSheetHost host, OwnLook, QWidget* parent = nullptr);

  const AppLocalizations& _texts;
  EmailSheetHost _host;
  QLineEdit* _email;
  QLineEdit* _code;
  bool _codeSent = false;
  bool _busy = false;

 private:
  void buildPlainLook();

  BusyFilledButton* _send = nullptr;
  BusyFilledButton* _verify = nullptr;
  QPushButton* _resend = nullptr;
  QLabel* _notice = nullptr;
  QVBoxLayout* _column = nullptr;
  bool _focusedOnShow = false;
};

}  // namespace ostrel::ui

Q_DECLARE_METATYPE(ostrel::ui::EmailSignInPayload)
