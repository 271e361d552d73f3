/*
 * Builds the TV confirmation dialog and shows it as a navigator dialog route whose completion
 * value becomes a boolean answer. dialogContent lays out a rounded surface frame with a title, a
 * scrollable body and a wrapping button row. Each button completes the dialog's own route with
 * true or false through a guarded pointer. showTvDialog pushes that content with fixed insets,
 * closes it only by a button or the back key, and awaits the route's result.
 */
#include "ui/tv/tv_dialog.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/foundation/app_routing.h"
#include "ui/foundation/navigator.h"
#include "ui/theme/flow_layout.h"
#include "ui/tv/tv_button.h"
#include "ui/tv/tv_focus.h"
#include "ui/tv/tv_look.h"
#include "ui/tv/tv_scaffold.h"
#include "ui/tv/tv_text.h"

namespace ostrel::ui {
namespace {

QWidget* dialogContent(const QString& title, const QString& body, const QString& confirmLabel,
                       const std::optional<QString>& cancelLabel, bool danger) {
  auto* content = new QFrame;
  content->setObjectName(QStringLiteral("tv-dialog"));
  content->setStyleSheet(QStringLiteral("QFrame#tv-dialog { background:%1; border-radius:%2px; }")
                             .arg(QColor::fromRgba(tvColors::surface).name())
                             .arg(TvDialogLook::kRadius));
  markTvFocusGroup(content);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(36, 30, 36, 28);
  column->setSpacing(14);
  column->addWidget(tvText(content, "tv-dialog-title", title, 24, QFont::Bold, 0xFFFFFFFF));
  auto* text = tvText(nullptr, "tv-dialog-body", body, 18, QFont::Normal, tvColors::secondaryText);
  // Stretch factor 1 lets the body's scroll area take the spare height, which keeps the buttons
  // under it.
  column->addWidget(tvScrollArea(text, content), 1);
  // The buttons wrap to a second line when the dialog is too narrow for them.
  auto* row = new FlowLayout(16, 12);
  // Cancel takes the first focus only for a dangerous question that has a cancel. Danger without a
  // cancel, or a cancel without danger, focuses confirm.
  const bool cancelFirst = danger && cancelLabel.has_value();
  // The buttons hold a guarded pointer, so a press that arrives after the frame is gone completes
  // nothing.
  QPointer<QWidget> self(content);
  auto* confirm = new TvButton(confirmLabel, [self] { if (self) completeOwnRoute(self, true); },
                               {.autofocus = !cancelFirst,
                                .style = danger ? TvButtonStyle::danger : TvButtonStyle::primary,
                                .height = 60,
                                .key = QStringLiteral("tv-dialog-confirm")});
  row->addWidget(confirm);
  if (cancelLabel) {
    auto* cancel = new TvButton(*cancelLabel, [self] { if (self) completeOwnRoute(self, false); },
                                {.autofocus = cancelFirst,
                                 .style = TvButtonStyle::secondary,
                                 .height = 60,
                                 .key = QStringLiteral("tv-dialog-cancel")});
    row->addWidget(cancel);
  }
  column->addLayout(row);
  return content;
}

}  // namespace

QCoro::Task<bool> showTvDialog(QWidget* context, QString title, QString body, QString confirmLabel,
                               std::optional<QString> cancelLabel, bool danger) {
  Navigator* navigator = Navigator::of(context);
  // Without a navigator nothing is shown and the answer is false at once.
  if (navigator == nullptr) co_return false;
  DialogOptions options;
  options.horizontalInset = TvDialogLook::kSideInset;
  options.verticalInset = TvDialogLook::kEndInset;
  // A tap outside the dialog does not close it.
  options.barrierDismissible = false;
  options.backDismissible = true;  // the back key answers false
  auto shown = navigator->showDialog(dialogContent(title, body, confirmLabel, cancelLabel, danger), options);
  auto closed = shown.result();
  const QVariant answer = co_await closed;
  // An empty result counts as false, just as an explicit false does. Only a valid true confirms.
  co_return answer.isValid() && answer.toBool();
}

}  // namespace ostrel::ui
