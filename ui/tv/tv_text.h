// Text on a TV page: a label read as written (never markup, so addresses and
// answers from the backend show as they are) in a pixel size, weight and
// colour, on a transparent background, wrapping unless told otherwise. A
// wrapping one is a paragraph of the page's reading direction
// (setReadingParagraph): give it a new text that way too.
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
