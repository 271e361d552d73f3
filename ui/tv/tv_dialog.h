// The TV confirmation dialog: a title, a body that scrolls when long, and a
// row of buttons, confirm ("tv-dialog-confirm", the danger style when the
// action destroys something) and, when given, cancel ("tv-dialog-cancel").
// The first focus is on cancel for a dangerous question that has one, else
// on confirm. The back key answers false.
//
//   auto ask = showTvDialog(this, "Remove device?", text, "Remove", QStringLiteral("Cancel"), true);
//   if (!co_await ask) co_return;
#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace ostrel::ui {

struct TvDialogLook {
  static constexpr int kSideInset = 120;
  static constexpr int kEndInset = 60;
  static constexpr int kRadius = 24;
};

// Answers true when the user confirms, false when they cancel or go back (and
// at once when `context` is on no navigator).
QCoro::Task<bool> showTvDialog(QWidget* context, QString title, QString body, QString confirmLabel,
                               std::optional<QString> cancelLabel, bool danger);

}  // namespace ostrel::ui
