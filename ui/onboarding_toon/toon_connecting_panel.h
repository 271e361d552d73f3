// The cartoon onboarding's connecting panel: "Turning on protection", the
// current stage with its badge (encrypting, the server, done), the progress
// bar, and "Not now". It reports taps; the screen keeps the stage and the
// progress and hands each change on.
#pragma once

#include <QWidget>
#include <functional>

#include "ui/foundation/icons.h"
#include "ui/theme/toon_style.h"

class QLabel;
class QVariantAnimation;

namespace ostrel::ui {

class AppLocalizations;

// A stage's badge icon and text: 0 encrypting, 1 the server, 2 done.
Icon toonStageIcon(int stage);
QString toonStageText(const AppLocalizations& texts, int stage);

// The thin pill bar, filled from the start edge in the accent colour to the
// progress clamped to 0.04 … 1. Screen readers read it with the stage text as
// its name and "N %" as its value.
class ToonProgressBar final : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kLeast = 0.04;
  static constexpr int kHeight = 8;

  ToonProgressBar(QColor track, QColor fill, QWidget* parent = nullptr);

  void setProgress(double progress);
  double progress() const { return _progress; }
  // The filled share, clamped.
  double fill() const;
  // "45 %": the progress × 100 to the nearest integer.
  QString valueText() const;

  QSize sizeHint() const override { return {200, kHeight}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor _track, _fill;
  double _progress = 0;
};

class ToonConnectingPanel final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kFadeMs = 250;
  static constexpr int kBadge = 36;

  struct Spec {
    ToonPalette palette{};
    ToonMetrics metrics{QSizeF(420, 720)};
    int stage = 0;
    double progress = 0;
    std::function<void()> onLater{};
  };

  ToonConnectingPanel(const AppLocalizations& texts, Spec spec, QWidget* parent = nullptr);

  int stage() const { return _stage; }
  // A new stage cross-fades its icon and text over 250 ms.
  void setStage(int stage);
  void setProgress(double progress);
  ToonProgressBar* bar() const { return _bar; }
  QVariantAnimation* stageFade() const { return _fade; }
  // The share of the new stage shown (1 once the fade is over).
  double fadeValue() const { return _fadeValue; }

 private:
  class Badge;

  const AppLocalizations& _texts;
  ToonPalette _palette;
  int _stage;
  int _previous;
  double _fadeValue = 1.0;
  QVariantAnimation* _fade;
  Badge* _badge;
  QLabel* _text;
  QLabel* _oldText;
  ToonProgressBar* _bar;
};

}  // namespace ostrel::ui
