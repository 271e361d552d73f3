// Test support: a click and a key press delivered straight to a widget.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QtTest/qtestkeyboard.h>
#include <optional>

namespace ostrel::ui::testing {

// A left click at `pos` (the centre when none).
inline void click(QWidget* widget, std::optional<QPoint> pos = std::nullopt) {
  const QPointF at = pos ? QPointF(*pos) : QPointF(widget->rect().center());
  const QPointF global = widget->mapToGlobal(at);
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
}

// Presses and releases `key` on `widget`, the shortcuts of its window first,
// as the keyboard would; `repeated` marks a held key's repeat.
inline void pressKey(QWidget* widget, Qt::Key key, bool repeated = false) {
  if (qt_sendShortcutOverrideEvent(widget, 0, key, Qt::NoModifier, QString(), repeated)) return;
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), repeated);
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(), repeated);
  QApplication::sendEvent(widget, &release);
}

}  // namespace ostrel::ui::testing
