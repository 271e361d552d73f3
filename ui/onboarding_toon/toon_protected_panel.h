// The cartoon onboarding's protected panel: a round accent badge with a
// check mark that pops while the screen celebrates, "VPN is on" with its
// body, and the finishing button.
#pragma once

#include <QWidget>
#include <functional>

#include "ui/theme/toon_style.h"

class QVariantAnimation;

namespace ostrel::ui {

class AppLocalizations;

class ToonProtectedPanel final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kBadge = 64;
  static constexpr double kRestScale = 0.85;
  static constexpr int kPopDuration = 470;

  struct Spec {
    ToonPalette palette{};
    ToonMetrics metrics{QSizeF(420, 720)};
    bool celebrating = false;
    // None outside the protected step.
    std::function<void()> onFinish{};
  };

  ToonProtectedPanel(const AppLocalizations& texts, Spec spec, QWidget* parent = nullptr);

  // The badge grows to 1.0 while celebrating and settles back to 0.85
  // after, over the overshoot curve; always 1.0 with reduced motion.
  void setCelebrating(bool celebrating);
  double badgeScale() const { return _scale; }
  QVariantAnimation* badgeAnimation() const { return _pop; }

 private:
  class Badge;

  ToonPalette _palette;
  double _scale;
  QVariantAnimation* _pop;
  Badge* _badge;
};

}  // namespace ostrel::ui
