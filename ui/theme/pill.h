// A pill's fill: a rounded rectangle whose ends are half circles at any
// height. A style sheet cannot give one: Qt drops a border radius larger than
// half the widget's height, and the height follows the font.
#pragma once

#include <QColor>

class QWidget;

namespace ostrel::ui {

// Fills `widget` as a pill in `fill` before it paints itself; its own
// background (style sheet or palette) stays transparent for this to show.
void paintAsPill(QWidget* widget, const QColor& fill);

}  // namespace ostrel::ui
