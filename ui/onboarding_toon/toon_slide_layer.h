// The slide layer of the cartoon onboarding: below the clip, the shown
// slide's title and body, the progress dots and "Next". A change of slide
// swaps the texts: the old ones slide a little towards the start and fade,
// then the new ones come in from the other side. It reports the tap on
// "Next"; the screen keeps the step.
#pragma once

#include <QList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "ui/foundation/time_source.h"
#include "ui/onboarding_toon/onboarding_toon_step.h"
#include "ui/onboarding_toon/toon_slides.h"
#include "ui/theme/toon_style.h"

class QVariantAnimation;

namespace ostrel::ui {

class AppLocalizations;
class FitText;

// One pill per slide: the current one 21 wide in the strong colour, the
// others 8 wide and faint, all 8 high; widths move over 470 ms on the
// overshoot curve, at once with reduced motion. Not read by screen readers.
class ToonSlideDots final : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kCurrent = 21, kOther = 8, kHeight = 8, kGap = 6;
  static constexpr int kMoveMs = 470;

  ToonSlideDots(int count, int current, ToonPalette palette, QWidget* parent = nullptr);

  void setCurrent(int current);
  int count() const { return static_cast<int>(_from.size()); }
  // The width of dot `i` as drawn now.
  double dotWidth(int i) const;
  QVariantAnimation* move() const { return _move; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QList<double> target(int current) const;

  ToonPalette _palette;
  QList<double> _from, _to;
  double _t = 1.0;
  QVariantAnimation* _move;
};

class ToonSlideLayer final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kLeaveMs = 170;
  static constexpr double kLeaveOffset = -16, kEnterOffset = 28;

  struct Spec {
    ToonPalette palette{};
    ToonMetrics metrics{QSizeF(420, 720)};
    QList<OnboardingToonStep> slides{};
    OnboardingToonStep step = OnboardingToonStep::slideVpn;
    std::function<void()> onNext{};
  };

  ToonSlideLayer(const AppLocalizations& texts, Spec spec, TimeSource& time = TimeSource::system(),
                 QWidget* parent = nullptr);
  ~ToonSlideLayer() override;

  // The model moved from `previous` to `step`: a slide swaps its texts in.
  void setStep(OnboardingToonStep step, OnboardingToonStep previous);

  OnboardingToonStep step() const { return _step; }
  std::optional<OnboardingToonStep> shownSlide() const { return _shownSlide; }
  ToonTextPhase textPhase() const { return _phase; }
  // The text block's sideways offset and opacity as drawn now.
  double textOffset() const { return _offset; }
  double textOpacity() const { return _opacity; }
  QVariantAnimation* offsetAnimation() const { return _offsetMove; }
  QVariantAnimation* opacityAnimation() const { return _opacityMove; }
  ToonSlideDots* dots() const { return _dots; }

 signals:
  // The text phase changed (the bubble shows only while `shown`).
  void textPhaseChanged(ToonTextPhase phase);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  class TextHolder;

  // Swaps the texts to `step` (`previous` decides whether it animates).
  void swapSlideText(OnboardingToonStep step, OnboardingToonStep previous);
  void setPhase(ToonTextPhase phase, bool animate);
  void showTexts();
  void placeTexts();
  std::optional<int> slideIndex() const;

  const AppLocalizations& _texts;
  Spec _spec;
  TimeSource& _time;
  OnboardingToonStep _step;
  std::optional<OnboardingToonStep> _shownSlide;
  OnboardingToonStep _leaveTarget = OnboardingToonStep::slideVpn;
  ToonTextPhase _phase = ToonTextPhase::shown;
  double _offset = 0, _opacity = 1;
  std::unique_ptr<Timer> _leaveTimer, _frameTimer;
  QVariantAnimation *_offsetMove, *_opacityMove;
  TextHolder* _holder;
  QWidget* _block;
  FitText* _title;
  QWidget* _body;
  ToonSlideDots* _dots;
};

}  // namespace ostrel::ui
