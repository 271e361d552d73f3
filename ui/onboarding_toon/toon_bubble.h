// The mascot's speech bubble over a clip: placed at a spot of the clip's
// frame, kept on the screen, with a tail that points at the spot; it shows
// after a delay, fading and (without reduced motion) growing out of the tail.
#pragma once

#include <QFont>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "ui/foundation/time_source.h"

class QVariantAnimation;

namespace ostrel::ui {

// Where a clip's bubble speaks from: fractions of the clip's frame.
struct ToonBubbleSpot {
  double x = 0.5;
  double y = 0.5;
  bool opensRight = true;
  std::optional<double> limit;  // a fraction of the frame's width the bubble keeps clear of

  bool operator==(const ToonBubbleSpot&) const = default;
};

struct ToonBubbleParams {
  QString text;
  QString semanticsLabel;
  ToonBubbleSpot spot;
  QRectF frame;           // the clip's frame, in the screen's coordinates
  double width = 0;       // W, the width available
  double s = 1;           // the metrics' scale
  double fontSize = 15;   // the metrics' bubble size
  int delayMs = 900;
  bool reducedMotion = false;
  Qt::LayoutDirection direction = Qt::LeftToRight;
  double minTop = 0;         // the smallest allowed top edge
  double maxAnchorY = 1e9;   // the largest allowed anchor y
};

// The bubble's geometry in the screen's coordinates.
struct ToonBubbleLayout {
  double limit = 0;  // c, the width limit
  double width = 0;  // B
  double height = 0;
  double left = 0, top = 0;
  double anchorX = 0, anchorY = 0;
  double tailBase = 0;  // x of the tail's base centre
  bool allowed = false;
  QRectF area() const { return {left, top, width, height + 16}; }
};

// The bubble with its tail, relative to the bubble's area.
namespace bubblePainter {
QPainterPath shape(QRectF bubble, double anchorX, double tailBase);
void paint(QPainter& painter, QRectF bubble, double anchorX, double tailBase);
}  // namespace bubblePainter

class ToonBubble final : public QWidget {
  Q_OBJECT

 public:
  // The text's font: the given size, weight 800, not scaled by the user's text size.
  static QFont textFont(double fontSize);
  static ToonBubbleLayout layoutFor(const ToonBubbleParams& params);

  explicit ToonBubble(ToonBubbleParams params, TimeSource& time = TimeSource::system(), QWidget* parent = nullptr);
  ~ToonBubble() override;

  void setParams(ToonBubbleParams params);
  const ToonBubbleLayout& layout() const { return _layout; }
  bool shownYet() const { return _shown; }
  double opacity() const;
  double scale() const;
  QVariantAnimation* opacityAnimation() const { return _opacity; }
  QVariantAnimation* scaleAnimation() const { return _scale; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void apply(bool animate);

  ToonBubbleParams _params;
  ToonBubbleLayout _layout;
  bool _shown = false;
  std::unique_ptr<Timer> _delay;
  QVariantAnimation *_opacity, *_scale;
  QWidget* _text;
};

}  // namespace ostrel::ui
