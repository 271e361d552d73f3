#include "ui/theme/wrapped_label.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <cmath>

namespace ostrel::ui {

WrappedLabel::WrappedLabel(QWidget* parent, int maxLines) : QLabel(parent), _maxLines(maxLines) {
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  // Read by layout checks: this label breaks a word that does not fit.
  setProperty("breaksWords", true);
}

bool WrappedLabel::ownWrapFits(int width) const {
  // Layouts ask again and again for the same width: the answer is kept for
  // the text, font and width it was found for.
  const QString fontKey = font().key();
  if (_fits && _fitsWidth == width && _fitsText == text() && _fitsFont == fontKey) return *_fits;
  _fitsWidth = width;
  _fitsText = text();
  _fitsFont = fontKey;
  _fits = measureFits(width);
  return *_fits;
}

bool WrappedLabel::measureFits(int width) const {
  const QFontMetricsF metrics(font());
  const QString& all = text();
  qsizetype start = 0;
  for (qsizetype i = 0; i <= all.size(); ++i) {
    if (i < all.size() && !all.at(i).isSpace()) continue;
    if (i > start && metrics.horizontalAdvance(all.mid(start, i - start)) > width) return false;
    start = i + 1;
  }
  return _maxLines <= 0 || linesAt(width).size() <= _maxLines;
}

QStringList breakLines(const QString& text, const QFont& font, int width, int maxLines) {
  QStringList lines;
  if (text.isEmpty() || width <= 0) return lines;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    if (maxLines > 0 && lines.size() == maxLines - 1) {
      const QString rest = text.mid(line.textStart()).simplified();
      lines.append(QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width));
      break;
    }
    lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
  }
  layout.endLayout();
  return lines;
}

QStringList WrappedLabel::linesAt(int width) const { return breakLines(text(), font(), width, _maxLines); }

QSize WrappedLabel::minimumSizeHint() const {
  // As narrow as one character and the margins: what does not fit breaks.
  const QMargins m = contentsMargins();
  return {m.left() + m.right() + fontMetrics().averageCharWidth(), QLabel::minimumSizeHint().height()};
}

int WrappedLabel::heightForWidth(int width) const {
  const QMargins m = contentsMargins();
  const int inner = width - m.left() - m.right();
  if (inner <= 0 || ownWrapFits(inner)) return QLabel::heightForWidth(width);
  const auto lines = linesAt(inner).size();
  return m.top() + m.bottom() + int(std::ceil(std::max<qsizetype>(1, lines) * QFontMetricsF(font()).lineSpacing()));
}

void WrappedLabel::paintEvent(QPaintEvent* event) {
  const QRect box = contentsRect();
  if (box.width() <= 0 || ownWrapFits(box.width())) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  // In the text's own direction, as QLabel draws plain text ("Neu: …" in an
  // Arabic window keeps its colon after the word).
  const Qt::LayoutDirection direction = text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
  painter.setLayoutDirection(direction);
  const QFontMetricsF metrics(font());
  const QStringList lines = linesAt(box.width());
  const qreal height = lines.size() * metrics.lineSpacing();
  const Qt::Alignment align = QStyle::visualAlignment(direction, alignment());
  qreal y = box.top();
  if (align & Qt::AlignVCenter) y += (box.height() - height) / 2;
  if (align & Qt::AlignBottom) y += box.height() - height;
  for (const QString& line : lines) {
    painter.drawText(QRectF(box.left(), y, box.width(), metrics.lineSpacing()),
                     int(align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter, line);
    y += metrics.lineSpacing();
  }
}

}  // namespace ostrel::ui
