// Moving the focus with the remote control's arrows. Qt Widgets moves it only
// along the tab chain, so this finds the nearest focusable control in the
// arrow's direction: inside the control's focus group first (the nearest
// ancestor marked with markTvFocusGroup), then anywhere in the window.
#pragma once

#include <Qt>

class QWidget;

namespace ostrel::ui {

// Marks `widget` as a focus group: arrows look inside it first.
void markTvFocusGroup(QWidget* widget);

// The control that `arrow` (Qt::Key_Left, Key_Right, Key_Up, Key_Down) leads
// to from `from`, or null when none lies that way.
QWidget* tvFocusTarget(QWidget* from, Qt::Key arrow);

// Moves the focus that way; false when nothing lies that way.
bool moveTvFocus(QWidget* from, Qt::Key arrow);

// Whether `key` is one of the four arrows.
bool isTvArrow(int key);

// Whether `key` is the remote control's select (Return, Enter, Space, Select).
bool isTvSelect(int key);

}  // namespace ostrel::ui
