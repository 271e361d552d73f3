// TvFit: its child laid out at the full width and its own height, scaled
// down uniformly when that is more than the room there is (never up), at the
// reading side and centred vertically. The child stays live: a graphics view
// with a proxy keeps its input and focus working; a widget in a scene
// inherits no direction, so the child is given the view's.
#pragma once

#include <QGraphicsView>

class QGraphicsProxyWidget;

namespace ostrel::ui {

class TvFit : public QGraphicsView {
  Q_OBJECT

 public:
  explicit TvFit(QWidget* child, QWidget* parent = nullptr);

  QWidget* child() const { return _child; }
  // The scale the child is drawn at now (1 when it fits).
  qreal fitScale() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  // The child's content changed its size: fitted again.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fit();

  QWidget* _child;
  QGraphicsProxyWidget* _proxy;
};

// While `field` has the focus, the up and down arrows (held too, without
// modifiers) move the focus to the control above or below instead of the
// text cursor. Owned by the field.
class TvTextFieldKeys : public QObject {
  Q_OBJECT

 public:
  explicit TvTextFieldKeys(QWidget* field);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* _field;
};

}  // namespace ostrel::ui
