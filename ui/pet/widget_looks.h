// Small pieces the home screen's widgets share for their looks: a colour
// between two others (for looks that change over time), a colour as
// style-sheet text and a scroll area that lets its page's colour show through.
#pragma once

#include <QColor>
#include <QScrollArea>

namespace ostrel::ui {

// `a` at t = 0 … `b` at t = 1, every channel (alpha too) in a straight line.
inline QColor mixColor(const QColor& a, const QColor& b, double t) {
  auto lerp = [t](double x, double y) { return x + (y - x) * t; };
  return QColor::fromRgbF(float(lerp(a.redF(), b.redF())), float(lerp(a.greenF(), b.greenF())),
                          float(lerp(a.blueF(), b.blueF())), float(lerp(a.alphaF(), b.alphaF())));
}

// A colour as style-sheet text, alpha first ("#AARRGGBB").
inline QString cssColor(const QColor& color) { return color.name(QColor::HexArgb); }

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
