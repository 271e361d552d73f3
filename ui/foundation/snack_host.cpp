#include "ui/foundation/snack_host.h"

#include "ui/foundation/time_source.h"

namespace ostrel::ui {

SnackHost::SnackHost(TimeSource& time, QWidget* navigator) : QLabel(navigator), _timer(time.createTimer()) {
  setObjectName(QStringLiteral("snackBar"));
  // A long notice wraps rather than losing its end; the bar grows upwards.
  setWordWrap(true);
  // Notices carry outside text (errors, server answers): never markup.
  setTextFormat(Qt::PlainText);
  setAttribute(Qt::WA_StyledBackground);
  connect(_timer.get(), &Timer::timeout, this, &SnackHost::hideSnack);
  hide();
}

SnackHost::~SnackHost() = default;

void SnackHost::showSnack(const QString& text, std::chrono::milliseconds displayTime) {
  // One paragraph: the text's own line breaks go.
  QString line = text;
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  setText(line);
  place();
  show();
  raise();
  _timer->start(displayTime, true);
}

void SnackHost::hideSnack() {
  _timer->stop();
  hide();
}

void SnackHost::place() {
  QWidget* host = parentWidget();
  if (host == nullptr) return;
  const int width = std::max(0, host->width() - 2 * kSideMargin);
  const int height = std::max(48, heightForWidth(width));
  setGeometry(kSideMargin, host->height() - kBottomMargin - height, width, height);
}

}  // namespace ostrel::ui
