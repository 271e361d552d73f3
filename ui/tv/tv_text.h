// Text on a TV page: a plain-text label (never rich text, so addresses and
// answers from the backend show as they are) in a pixel size, weight and
// colour, on a transparent background, wrapping unless told otherwise.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace ostrel::ui {

QLabel* tvText(QWidget* parent, const QString& key, const QString& text, int px, QFont::Weight weight, QRgb colour,
               bool wrap = true);

}  // namespace ostrel::ui
