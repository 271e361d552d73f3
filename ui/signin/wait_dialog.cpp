/*
 * Builds a modal wait panel from a spinner, a text label and a right-aligned cancel button, then
 * shows it through the navigator found from a context widget. show() records the dialog's route
 * just after showDialog. Both the Cancel button and close() end the dialog only by way of that
 * route. close() acts only while the route is still active, so calling it after Cancel has already
 * completed the route does nothing.
 */
#include "ui/signin/wait_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/foundation/app_routing.h"
#include "ui/foundation/navigator.h"
#include "ui/signin/signin_looks.h"
#include "ui/theme/pet_theme.h"
#include "ui/theme/spinner.h"

namespace ostrel::ui {

WaitDialog::WaitDialog(const QString& text, const QString& cancelLabel, QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("auth-wait"));
  setPetRole(this, PetRole::dialog);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 16, 8);
  column->setSpacing(12);
  auto* row = new QHBoxLayout;
  row->setSpacing(kSpinnerGap);
  auto* spinner = new Spinner(QColor::fromRgba(petColors::accent), kSpinnerSize, 3, this);
  spinner->setObjectName(QStringLiteral("auth-wait-spinner"));
  row->addWidget(spinner, 0, Qt::AlignVCenter);
  _text = signInText(QStringLiteral("auth-wait-text"), text, 15, 400, petColors::ink, 1.3, Qt::AlignLeft, this);
  row->addWidget(_text, 1);
  column->addLayout(row);
  _cancel = new QPushButton(cancelLabel, this);
  _cancel->setObjectName(QStringLiteral("auth-wait-cancel"));
  setPetRole(_cancel, PetRole::textButton);
  _cancel->setCursor(Qt::PointingHandCursor);
  column->addWidget(_cancel, 0, Qt::AlignRight);
  // Only the dialog goes: the flow that opened it carries on.
  connect(_cancel, &QPushButton::clicked, this, [this] { completeOwnRoute(this); });
}

WaitDialog* WaitDialog::show(QWidget* context, const QString& text, const QString& cancelLabel) {
  Navigator* navigator = Navigator::of(context);
  if (navigator == nullptr) return nullptr;
  // Built without a parent; it joins a widget tree only through the navigator's showDialog call
  // below.
  auto* dialog = new WaitDialog(text, cancelLabel);
  DialogOptions options;
  options.barrierDismissible = false;
  options.backDismissible = false;
  options.fillWidth = true;
  navigator->showDialog(dialog, options);
  // Read after showDialog, once the dialog sits inside a route. A QPointer turns null if that
  // Route object is destroyed.
  dialog->_route = Route::of(dialog);
  return dialog;
}

void WaitDialog::close() {
  // A null or inactive route makes this a no-op, so repeated or late calls are harmless.
  if (_route && _route->isActive()) _route->navigator()->removeRoute(_route);
}

}  // namespace ostrel::ui
