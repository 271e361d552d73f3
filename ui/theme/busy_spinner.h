// A small turning arc in one colour: the busy mark of a button, a row or a
// page that waits for an answer.
#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

namespace ostrel::ui {

class BusySpinner : public QWidget {
 public:
  explicit BusySpinner(QColor color, QWidget* parent = nullptr, int size = 22);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor _color;
  int _angle = 0;
  QTimer* _turn;
};

}  // namespace ostrel::ui
