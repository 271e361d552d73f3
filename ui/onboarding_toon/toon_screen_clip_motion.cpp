// The clip's own motion on the cartoon screen: its height eases to the new
// metrics' when the step changes (slides leave it less room than panels), and
// while the screen leaves it grows to 1.05 about its top centre. Both stand
// still with reduced motion. The stage is simply laid out larger: its layers
// stretch to it and the column cuts off what overflows.
#include <QVariantAnimation>
#include <cmath>

#include "ui/onboarding_toon/toon_clip_stage.h"
#include "ui/onboarding_toon/toon_onboarding_screen.h"
#include "ui/theme/toon_curves.h"

namespace ostrel::ui {

namespace {
constexpr int kClipGrowMs = 420;
constexpr int kClipZoomMs = 380;
constexpr double kClipZoomTo = 1.05;
}  // namespace

void ToonOnboardingScreen::followClipHeight(double target) {
  if (_clipGrow == nullptr) {
    _clipGrow = new QVariantAnimation(this);
    _clipGrow->setDuration(kClipGrowMs);
    _clipGrow->setEasingCurve(QEasingCurve::OutCubic);
    connect(_clipGrow, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
      _clipHeightShown = value.toDouble();
      placeClip();
    });
  }
  const bool running = _clipGrow->state() == QAbstractAnimation::Running;
  if (_clipHeightShown < 0 || !_started || reduceMotion()) {
    _clipGrow->stop();
    _clipHeightShown = target;
    return;
  }
  const double heading = running ? _clipGrow->endValue().toDouble() : _clipHeightShown;
  if (std::abs(heading - target) <= 0.5) return;
  _clipGrow->stop();
  _clipGrow->setStartValue(_clipHeightShown);
  _clipGrow->setEndValue(target);
  _clipGrow->start();
}

void ToonOnboardingScreen::placeClip() {
  if (_clipStage == nullptr || _column == nullptr) return;
  const double w = _column->width();
  const double h = _clipHeightShown;
  const double k = metrics().k();
  _clipStage->setGeometry(static_cast<int>(std::round(-(_clipZoom - 1) * w / 2)), 0,
                          static_cast<int>(std::round(w * _clipZoom)), static_cast<int>(std::round(h * _clipZoom)));
  _scrim->setGeometry(0, 0, _column->width(), static_cast<int>(std::round(std::min(200 * k, 0.35 * h))));
  _fade->update();
}

void ToonOnboardingScreen::startClipZoom() {
  if (reduceMotion() || _clipZoomMotion != nullptr) return;
  _clipZoomMotion = new QVariantAnimation(this);
  _clipZoomMotion->setStartValue(1.0);
  _clipZoomMotion->setEndValue(kClipZoomTo);
  _clipZoomMotion->setDuration(kClipZoomMs);
  _clipZoomMotion->setEasingCurve(toonCurves::easeIn());
  connect(_clipZoomMotion, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _clipZoom = value.toDouble();
    placeClip();
  });
  _clipZoomMotion->start();
}

}  // namespace ostrel::ui
