// Margins, alignments and texts given at the reading start and end. Qt mirrors
// the order of a layout's items right to left, not its margins nor a widget's:
// an inset that belongs beside a leading icon (a divider under the titles, a
// chip's padding) goes to the right side there; nor a text's own direction,
// which its first letter sets.
#pragma once

#include <QMargins>
#include <QString>

class QLabel;
class QLayout;
class QLineEdit;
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

// The same for a text field: its caret when empty, its placeholder and what
// is typed all stand at the reading start. Qt places an empty field's caret
// at the left whatever the field's direction, and aligns typed text by the
// text's own direction (an address is Latin) while the placeholder follows
// its own.
void alignToReadingStart(QLineEdit* field);

// Shows `text` in `label` as a paragraph of the label's reading direction,
// aligned to its start: right to left it opens with a right-to-left mark, so
// a text that starts with a Latin word ("VPN …") still reads from the right,
// and its wrapped lines stand flush with the right edge. Kept so while the
// label's direction changes; call again for a new text.
void setReadingText(QLabel* label, const QString& text);
// The same but the label keeps its own alignment, taken from the reading
// start (a centred caption stays centred).
void setReadingParagraph(QLabel* label, const QString& text);

// `name` (a device's, from outside) set into a sentence of either direction:
// embedded in its own direction, so its letters and marks keep their order
// whatever the sentence's, and without blanks at its ends, so a "?" after it never wraps
// onto a line of its own.
// `whole`: its blanks no-break too, so that it stays on one line; only for a
// name that fits on one, as a longer one would be cut.
QString nameInSentence(const QString& name, bool whole = false);

// `margins` as laid out in `direction` (left and right swapped right to left).
QMargins visualMargins(const QMargins& margins, Qt::LayoutDirection direction);

}  // namespace ostrel::ui
