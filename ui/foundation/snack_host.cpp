/*
 * Builds the snack bar from a plain-text label, an optional action button and a timer. showSnack
 * fills these, places the bar at the navigator's bottom, and starts or stops the timer. The
 * timer's timeout, a click on the action and a direct call all end in hideSnack, which clears the
 * callback and the owner. The height comes from heightForWidth, which place uses before layOut
 * sets the children inside the bar.
 */
#include "ui/foundation/snack_host.h"

#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "ui/foundation/time_source.h"

namespace ostrel::ui {
namespace {

// Between the text and the action.
constexpr int kGap = 8;

}  // namespace

SnackHost::SnackHost(TimeSource& time, QWidget* navigator)
    : QWidget(navigator), _text(new QLabel(this)), _action(new QPushButton(this)), _timer(time.createTimer()) {
  setObjectName(QStringLiteral("snackBar"));
  // Lets the style sheet paint the background of this plain QWidget.
  setAttribute(Qt::WA_StyledBackground);
  _text->setObjectName(QStringLiteral("snackBar-text"));
  // Notices are shown as written, never read as markup; a long one wraps
  // rather than losing its end, and the bar grows upwards.
  _text->setTextFormat(Qt::PlainText);
  _text->setWordWrap(true);
  _text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  _action->setObjectName(QStringLiteral("snackBar-action"));
  _action->setCursor(Qt::PointingHandCursor);
  // The button never takes keyboard focus from the page beneath.
  _action->setFocusPolicy(Qt::NoFocus);
  _action->hide();
  connect(_action, &QPushButton::clicked, this, &SnackHost::runAction);
  connect(_timer.get(), &Timer::timeout, this, &SnackHost::hideSnack);
  hide();
}

SnackHost::~SnackHost() = default;

void SnackHost::showSnack(const QString& text, std::chrono::milliseconds displayTime) {
  showSnack(text, SnackOptions{.displayTime = displayTime});
}

void SnackHost::showSnack(const QString& text, SnackOptions options, QWidget* owner) {
  _owner = owner;
  // Kept apart from _owner because the QPointer goes null when the route is deleted, while this
  // flag still records that the notice had one.
  _owned = owner != nullptr;
  // One paragraph: the text's own line breaks go.
  QString line = text;
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  _text->setText(line);
  // Only onPressed is moved out, so label is still intact for the next line.
  _onAction = options.action ? std::move(options.action->onPressed) : nullptr;
  _action->setText(options.action ? options.action->label : QString());
  _action->setVisible(options.action.has_value());
  // Placed before showing, so the bar first appears at its final size and position.
  place();
  show();
  raise();
  if (options.persistent) {
    _timer->stop();
  } else {
    _timer->start(options.displayTime, true);
  }
}

void SnackHost::hideSnack() {
  _timer->stop();
  _onAction = nullptr;
  _owner = nullptr;
  _owned = false;
  _action->hide();
  hide();
}

QString SnackHost::text() const { return _text->text(); }

QPushButton* SnackHost::actionButton() const { return _action->isHidden() ? nullptr : _action; }

void SnackHost::runAction() {
  // Once: the snack goes before the callback, which may show the next one.
  auto action = std::exchange(_onAction, nullptr);
  hideSnack();
  if (action) action();
}

int SnackHost::heightForWidth(int width) const {
  int room = width - 2 * kPadding;
  if (!_action->isHidden()) room -= _action->sizeHint().width() + kGap;
  // With a 370-pixel bar and an 80-pixel action, room is 370 - 32 - 80 - 8 = 250; one 20-pixel
  // line gives 20 + 16 = 36, raised to the 48 minimum.
  return std::max(kMinHeight, _text->heightForWidth(std::max(1, room)) + 2 * (kPadding / 2));
}

void SnackHost::place() {
  QWidget* host = parentWidget();
  if (host == nullptr) return;
  // Never negative, even in a navigator narrower than both margins; a 400-pixel navigator gives
  // 370.
  const int width = std::max(0, host->width() - 2 * kSideMargin);
  const int height = heightForWidth(width);
  // The bottom edge stays kBottomMargin above the navigator's, so a taller bar grows upward: a
  // 600-pixel navigator and a 48-pixel bar give y = 542.
  setGeometry(kSideMargin, host->height() - kBottomMargin - height, width, height);
  layOut();
}

void SnackHost::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layOut();
}

void SnackHost::layOut() {
  // Works from the right: the action is right-aligned and vertically centred, and the text takes
  // what is left after the gap.
  int right = width() - kPadding;
  if (!_action->isHidden()) {
    const QSize wanted = _action->sizeHint();
    const int w = wanted.width();
    _action->setGeometry(right - w, (height() - wanted.height()) / 2, w, wanted.height());
    right -= w + kGap;
  }
  // The width is clamped at zero for a bar too narrow to hold the padding.
  _text->setGeometry(kPadding, 0, std::max(0, right - kPadding), height());
}

}  // namespace ostrel::ui
