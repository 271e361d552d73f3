// A poof where the user taps a slide's clip: a cloud with a picture of the
// mascot and a gold "poof!" label pops up, holds, and shrinks away upwards.
#pragma once

#include <QPixmap>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <memory>

#include "ui/foundation/time_source.h"

class QVariantAnimation;

namespace ostrel::ui {

inline constexpr int kToonPoofShownMs = 1100;

class ToonPoof final : public QWidget {
  Q_OBJECT

 public:
  // `image` is an asset name; the box is 220 s × 260 s.
  ToonPoof(const QString& image, const QString& label, double s, bool reducedMotion,
           TimeSource& time = TimeSource::system(), QWidget* parent = nullptr);
  ~ToonPoof() override;

  // Places the box's top left at `topLeft` in the parent; the widget is larger,
  // as the poof is drawn without clipping.
  void placeAt(QPointF topLeft);

  // 0 when made, 1 after its first frame, 2 from 1100 ms.
  int stage() const { return _stage; }
  double opacity() const;
  double scale() const;
  double rotation() const;  // degrees
  double slide() const;     // points, negative is up

  QVariantAnimation* opacityAnimation() const { return _opacity; }
  QVariantAnimation* scaleAnimation() const { return _scale; }
  QVariantAnimation* turnAnimation() const { return _turn; }
  QVariantAnimation* slideAnimation() const { return _slide; }

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void setStage(int stage);

  QString _label;
  double _s;
  bool _reducedMotion;
  QPixmap _cloud, _image;
  int _stage = 0;
  bool _firstFrameSeen = false;
  std::unique_ptr<Timer> _timer;
  QVariantAnimation *_opacity, *_scale, *_turn, *_slide;
};

}  // namespace ostrel::ui
