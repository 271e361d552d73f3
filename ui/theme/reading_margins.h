// Margins and alignments given at the reading start and end. Qt mirrors the order of a
// layout's items right to left, not its margins nor a widget's: an inset that
// belongs beside a leading icon (a divider under the titles, a chip's padding)
// goes to the right side there.
#pragma once

#include <QMargins>

class QLabel;
class QLayout;
class QWidget;

namespace ostrel::ui {

// `margins.left()` is the reading start's: the left side left to right, the
// right side right to left. Kept so while `host`'s direction changes.
void setReadingMargins(QWidget* host, QLayout* layout, const QMargins& margins);
// The same for `widget`'s own contents margins.
void setReadingMargins(QWidget* widget, const QMargins& margins);

// Aligns `label`'s text to the reading start whatever its first letter: Qt
// aligns a label by its text's own direction, so an address, a dash or a
// number under an Arabic title would stand at the left.
void alignToReadingStart(QLabel* label);

// `margins` as laid out in `direction` (left and right swapped right to left).
QMargins visualMargins(const QMargins& margins, Qt::LayoutDirection direction);

}  // namespace ostrel::ui
