/*
 * Builds the themed alert frame and shows it as a dialog route. The frame lays out an optional
 * title, then either the caller's content widget or a body label, then a right-aligned row of
 * buttons that each emit answered with their value. showAlertDialog puts the frame on the
 * context's navigator and closes its route with that value. confirmDialog turns a ConfirmSpec into
 * a cancel/confirm pair that answers false and true.
 */
#include "ui/theme/alert_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/theme/pet_theme.h"

namespace ostrel::ui {
namespace {

// Maps an action style to a theme role; text, and any value outside the enum, fall through to the
// text button.
PetRole roleOf(AlertActionStyle style) {
  switch (style) {
    case AlertActionStyle::filled: return PetRole::filledButton;
    case AlertActionStyle::danger: return PetRole::dangerFilledButton;
    case AlertActionStyle::text: break;
  }
  return PetRole::textButton;
}

}  // namespace

AlertDialog::AlertDialog(AlertSpec spec, QWidget* parent) : QFrame(parent) {
  setObjectName(spec.key);
  setPetRole(this, PetRole::dialog);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 18);
  column->setSpacing(0);

  if (!spec.title.isEmpty()) {
    auto* title = new QLabel(spec.title, this);
    title->setObjectName(spec.key + QStringLiteral("-title"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    setPetRole(title, PetRole::dialogTitle);
    column->addWidget(title);
    column->addSpacing(12);
  }
  // A content widget takes the place of the body, which is ignored even when it is set.
  if (spec.content != nullptr) {
    spec.content->setParent(this);
    column->addWidget(spec.content);
  } else if (!spec.body.isEmpty()) {
    auto* body = new QLabel(spec.body, this);
    body->setObjectName(spec.key + QStringLiteral("-body"));
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    setPetRole(body, PetRole::dialogContent);
    column->addWidget(body);
  }

  if (!spec.actions.empty()) {
    column->addSpacing(20);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // The leading stretch pushes the buttons to the right end of the row.
    row->addStretch(1);
    for (const AlertAction& action : spec.actions) {
      auto* button = new QPushButton(action.label, this);
      if (!action.key.isEmpty()) button->setObjectName(action.key);
      setPetRole(button, roleOf(action.style));
      button->setCursor(Qt::PointingHandCursor);
      // Each button keeps its own copy of the action's value, since the spec is gone once the
      // constructor returns.
      connect(button, &QPushButton::clicked, this, [this, value = action.value] { emit answered(value); });
      row->addWidget(button);
      _buttons.push_back(button);
    }
    column->addLayout(row);
  }
}

QCoro::Task<QVariant> showAlertDialog(QWidget* context, AlertSpec spec) {
  Navigator* navigator = Navigator::of(context);
  if (navigator == nullptr) co_return QVariant();
  // The options are copied before the spec is moved into the dialog.
  const DialogOptions options = spec.options;
  auto* dialog = new AlertDialog(std::move(spec));
  PendingResult<QVariant> closed = navigator->showDialog(dialog, options);
  // An action closes the dialog's own route with its value.
  QObject::connect(dialog, &AlertDialog::answered, dialog, [dialog](const QVariant& value) {
    // A route that is gone or no longer active is left alone.
    if (Route* route = Route::of(dialog); route != nullptr && route->isActive()) {
      route->navigator()->removeRoute(route, value);
    }
  });
  auto wait = closed.result();
  co_return co_await wait;
}

namespace {

// Made outside the coroutine: g++ 12 mishandles braced temporaries in one.
AlertSpec alertSpecOf(ConfirmSpec spec) {
  const QString key = spec.key;
  std::vector<AlertAction> actions;
  // Cancel comes first and answers false; confirm answers true, which is what confirmDialog checks
  // for.
  actions.push_back({std::move(spec.cancel), false, AlertActionStyle::text, key + QStringLiteral("-cancel")});
  actions.push_back({std::move(spec.confirm), true, spec.confirmStyle, key + QStringLiteral("-confirm")});
  AlertSpec alert;
  alert.title = std::move(spec.title);
  alert.body = std::move(spec.body);
  alert.content = spec.content;
  alert.actions = std::move(actions);
  alert.key = key + QStringLiteral("-dialog");
  return alert;
}

}  // namespace

QCoro::Task<bool> confirmDialog(QWidget* context, ConfirmSpec spec) {
  auto ask = showAlertDialog(context, alertSpecOf(std::move(spec)));
  const QVariant answer = co_await ask;
  // Any other answer counts as no, including none from a dismissal or from a missing navigator.
  co_return answer == QVariant(true);
}

}  // namespace ostrel::ui
