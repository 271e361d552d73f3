// The shield dome that grows over the scene while the connection is
// prepared: a glowing half ellipse whose rim closes with the progress, rings
// that pulse out while it works, and one white flash when it is complete.
#pragma once

#include <QColor>
#include <QPolygonF>
#include <QRectF>
#include <QWidget>
#include <optional>

class QPainter;
class QVariantAnimation;

namespace ostrel::ui {

inline constexpr int kToonDomeRingsMs = 1500;
inline constexpr int kToonDomeFlashMs = 600;
inline constexpr QRgb kToonAccent = 0xFF3FD1C4;

// What the dome's painter draws from.
struct ToonDomeInputs {
  QRectF frame;                 // the clip's frame
  double level = 0;             // 0 … 1
  bool complete = false;
  std::optional<double> rings;  // the rings' value, only while they run
  std::optional<double> flash;  // the flash's value, only when complete without reduced motion

  bool operator==(const ToonDomeInputs&) const = default;
};

namespace domePainter {
inline constexpr int kRimSteps = 48;
// The upper half of the ellipse, 97 points from the left end over the top to
// the right end.
QPolygonF dome(const QRectF& frame);
// The rim's steps at `level`: level × 48 rounded, at most 48.
int rimSteps(double level);
// One half of the rim, from the base up: points j = 0 … n; the right half is
// the left mirrored about the centre.
QPolygonF rimHalf(const QRectF& frame, int n, bool right);
// Ring i's phase, radius and opacity at the rings' value.
struct Ring {
  double phase, radius, opacity;
};
Ring ring(const QRectF& frame, double rings, int i);
void paint(QPainter& painter, QSize area, const ToonDomeInputs& inputs, QColor accent = QColor::fromRgba(kToonAccent));
}  // namespace domePainter

class ToonShieldDome final : public QWidget {
  Q_OBJECT

 public:
  ToonShieldDome(QRectF frame, double progress, bool complete, bool reducedMotion, QWidget* parent = nullptr);

  void setInputs(QRectF frame, double progress, bool complete, bool reducedMotion);
  // What the painter gets now.
  ToonDomeInputs painterInputs() const;
  QVariantAnimation* rings() const { return _rings; }
  QVariantAnimation* flash() const { return _flash; }
  bool ringsRunning() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void evaluate();

  QRectF _frame;
  double _progress;
  bool _complete;
  bool _reducedMotion;
  bool _seen = false;
  bool _flashRan = false;
  QVariantAnimation* _rings;
  QVariantAnimation* _flash;
};

}  // namespace ostrel::ui
