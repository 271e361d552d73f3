/*
 * Builds the finishing panel as a column: a check badge, the title and body, and the finish
 * button. The badge draws its circle at kBadge times the panel's _scale; _pop animates _scale and
 * repaints only the badge on each step, and setCelebrating retargets it between 1.0 and
 * kRestScale. Under reduced motion the scale is pinned at 1.0 and the animation is never started.
 */
#include "ui/onboarding_toon/toon_protected_panel.h"

#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "ui/foundation/icons.h"
#include "ui/foundation/platform_look.h"
#include "ui/l10n/app_localizations.h"
#include "ui/onboarding_toon/toon_panel_text.h"
#include "ui/theme/toon_buttons.h"
#include "ui/theme/toon_curves.h"

namespace ostrel::ui {

// The accent circle with the check, drawn at the panel's badge scale; not
// read by screen readers.
class ToonProtectedPanel::Badge final : public QWidget {
 public:
  explicit Badge(ToonProtectedPanel* panel) : QWidget(panel), _panel(panel) {
    setObjectName(QStringLiteral("toon-protected-badge"));
    // Fixed at full size so the layout never moves while the circle inside grows and shrinks.
    setFixedSize(kBadge, kBadge);
    setAccessibleName({});
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At rest d = 64 × 0.85 = 54.4, centred in the 64 square; while the overshoot goes past 1.0
    // the circle is cut off at the widget's edges.
    const double d = kBadge * _panel->badgeScale();
    const QRectF circle((kBadge - d) / 2, (kBadge - d) / 2, d, d);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_panel->_palette.accent());
    painter.drawEllipse(circle);
    // The check fills 55% of the circle's diameter and shares its centre.
    const double icon = d * 0.55;
    paintIcon(painter, QRectF(circle.center().x() - icon / 2, circle.center().y() - icon / 2, icon, icon), Icon::check,
              _panel->_palette.ink());
  }

 private:
  ToonProtectedPanel* _panel;
};

ToonProtectedPanel::ToonProtectedPanel(const AppLocalizations& t, Spec spec, QWidget* parent)
    : QWidget(parent), _palette(spec.palette), _scale(kRestScale), _pop(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("toon-panel-protected"));
  const ToonMetrics& m = spec.metrics;
  _pop->setDuration(kPopDuration);
  _pop->setEasingCurve(toonCurves::overshoot());
  // Each animation step stores the scale and repaints only the badge.
  connect(_pop, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _scale = value.toDouble();
    _badge->update();
  });
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  _badge = new Badge(this);
  column->addWidget(_badge, 0, Qt::AlignLeft);
  column->addWidget(toonTitled(this, m, _palette, t.v3OnbDoneTitle(), t.v3OnbDoneBody()));
  column->addSpacing(4);
  auto* done = new ToonMintButton({.label = t.v3OnbFinish(), .action = spec.onFinish, .fontSize = m.panelButton(),
                                   .minHeight = m.kk(1.1) * 64, .radius = 20},
                                  this);
  done->setObjectName(QStringLiteral("toon-done"));
  column->addWidget(done);
  // Reduced motion and a panel made mid-celebration both start whole, without animating; otherwise
  // the badge starts at kRestScale.
  if (PlatformLook::reducedMotion().value()) {
    _scale = 1.0;
  } else if (spec.celebrating) {
    _scale = 1.0;
  }
}

void ToonProtectedPanel::setCelebrating(bool celebrating) {
  // Stopping first makes the start value the scale shown now, so reversing mid-pop does not jump.
  _pop->stop();
  if (PlatformLook::reducedMotion().value()) {
    _scale = 1.0;
    _badge->update();
    return;
  }
  _pop->setStartValue(_scale);
  _pop->setEndValue(celebrating ? 1.0 : kRestScale);
  _pop->start();
}

}  // namespace ostrel::ui
