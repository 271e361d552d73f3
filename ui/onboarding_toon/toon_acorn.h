// The acorn that drops onto the first slide: it waits, falls, bounces twice
// and fades, once per entry to the slide, 2.9 s in all.
#pragma once

#include <QPixmap>
#include <QPointF>
#include <QWidget>

class QVariantAnimation;

namespace ostrel::ui {

inline constexpr int kToonAcornMs = 2900;

class ToonAcorn final : public QWidget {
  Q_OBJECT

 public:
  struct Pose {
    double offset;    // down from its place, points (already times s)
    double rotation;  // degrees about its centre
    double opacity;
  };
  // The pose `t` seconds into the drop at scale `s`.
  static Pose poseAt(double t, double s);

  explicit ToonAcorn(double s, QWidget* parent = nullptr);

  // Places the acorn's box (44 s × 60 s) with its top left at `topLeft` in the
  // parent; the widget is larger, to hold the fall.
  void placeAt(QPointF topLeft);
  // Runs once, from the first time the acorn is shown; tests set its time.
  QVariantAnimation* animation() const { return _animation; }

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QRectF box() const;

  double _s;
  QPixmap _image;
  QVariantAnimation* _animation;
  bool _started = false;
};

}  // namespace ostrel::ui
