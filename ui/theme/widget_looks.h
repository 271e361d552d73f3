// Small pieces the home screen's widgets share for their looks: a colour
// between two others (for looks that change over time), colours and font
// sizes as style-sheet text, a label that never reads its text as markup, one
// that cuts its text with an ellipsis, and a scroll area that lets its page's
// colour show through.
#pragma once

#include <QColor>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <cmath>

#include "ui/theme/pet_theme.h"

namespace ostrel::ui {

// `a` at t = 0 … `b` at t = 1, every channel (alpha too) in a straight line.
inline QColor mixColor(const QColor& a, const QColor& b, double t) {
  auto lerp = [t](double x, double y) { return x + (y - x) * t; };
  return QColor::fromRgbF(float(lerp(a.redF(), b.redF())), float(lerp(a.greenF(), b.greenF())),
                          float(lerp(a.blueF(), b.blueF())), float(lerp(a.alphaF(), b.alphaF())));
}

// A colour as style-sheet text, alpha first ("#AARRGGBB").
inline QString cssColor(const QColor& color) { return color.name(QColor::HexArgb); }

// A label named `name` showing its text as written (backend texts and names
// are never markup), styled by `style` over a transparent background.
inline QLabel* plainLabel(QWidget* parent, const char* name, const QString& style = {}) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(style + QStringLiteral("background:transparent;"));
  return label;
}

// A one-line label that cuts its text with an ellipsis where it lacks room;
// text() keeps the whole text, which is drawn as written, never as markup.
class ElidedLabel final : public QLabel {
 public:
  using QLabel::QLabel;
  QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect box = contentsRect();
    painter.setPen(palette().color(QPalette::WindowText));
    // At the reading start, whatever the text's own direction (a domain in an Arabic list).
    const Qt::Alignment start = layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    painter.drawText(box, start | Qt::AlignAbsolute | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, box.width()));
  }
};

// `widget`'s font at `px` logical pixels and `weight`, fractions kept (a pixel
// size is whole, so a fractional one goes as points at the widget's dpi).
inline QFont sizedFont(const QWidget* widget, qreal px, int weight) {
  QFont font = widget->font();
  if (px == std::floor(px)) {
    font.setPixelSize(static_cast<int>(px));
  } else {
    font.setPointSizeF(px * 72.0 / widget->logicalDpiY());
  }
  font.setWeight(static_cast<QFont::Weight>(weight));
  return font;
}

// The grey second line of a location row, in the panel and in the picker.
inline QString locationSubtitleStyle() {
  return QStringLiteral("color:#6B7C8A;font-size:%1;").arg(cssFontSize(12.5));
}

// Frameless, transparent, resizing its one widget, without scroll bars (it
// scrolls by the wheel, as the home page does).
inline QScrollArea* plainScrollArea(QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  return scroll;
}

}  // namespace ostrel::ui
