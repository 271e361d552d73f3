#pragma once

// The frame the application shows while its local state loads: the page
// colour with a small spinning progress ring in the middle.

#include <QColor>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace ostrel::ui {

// An indeterminate circular progress indicator: an arc that grows, shrinks
// and turns. It animates only while visible.
class CircularProgressRing : public QWidget {
 public:
  CircularProgressRing(QColor color, qreal strokeWidth, QWidget* parent = nullptr);

  QColor color() const { return color_; }
  qreal strokeWidth() const { return strokeWidth_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QColor color_;
  qreal strokeWidth_;
  QElapsedTimer clock_;
  QTimer ticker_;
};

class PetBootstrapFrame : public QWidget {
 public:
  static constexpr QRgb kPageColor = 0xFFF4F9FC;
  static constexpr QRgb kIndicatorColor = 0xFF1479A8;
  static constexpr int kIndicatorSize = 30;
  static constexpr qreal kIndicatorStroke = 3;

  explicit PetBootstrapFrame(QWidget* parent = nullptr);

  CircularProgressRing* indicator() const { return indicator_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  CircularProgressRing* indicator_;
};

}  // namespace ostrel::ui
