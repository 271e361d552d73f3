// The navigator's modal routes (dialogs, full-screen dialogs, bottom sheets)
// share one base: a barrier painted over the routes below, a click on it
// outside the route's box, and the back action by Escape.
#pragma once

#include <QColor>

#include "ui/foundation/navigator.h"

namespace ostrel::ui {

class ModalRoute : public Route {
  Q_OBJECT

 public:
  bool allowsBack() const override { return _backDismissible; }

 protected:
  ModalRoute(Kind kind, QWidget* content, QColor barrierColor, bool barrierDismissible, bool backDismissible);

  // What the route shows, in its own coordinates; a press outside it is a
  // press on the barrier.
  virtual QRect box() const = 0;

  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QColor _barrierColor;
  bool _barrierDismissible;
  bool _backDismissible;
};

// A bottom sheet that rises on `time`.
Route* makeBottomSheetRoute(QWidget* content, const BottomSheetOptions& options, TimeSource& time);

}  // namespace ostrel::ui
