// A busy spinner: an arc of 270° in one colour that turns while it is shown,
// drawn at a given size with a given stroke. Screens and banners of several
// areas show it while something runs.
#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

namespace ostrel::ui {

class Spinner : public QWidget {
 public:
  Spinner(QColor color, int size, qreal stroke, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  QColor _color;
  qreal _stroke;
  int _angle = 0;
  QTimer* _turn;
};

}  // namespace ostrel::ui
