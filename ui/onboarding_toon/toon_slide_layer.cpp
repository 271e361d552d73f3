/*
 * Builds the onboarding slide layer: a scrollable block holding the title and body, then a row
 * with the progress dots and the Next button. setStep updates the dots and passes slide changes to
 * swapSlideText. That either shows the new texts at once or starts the leaving phase. A one-shot
 * leave timer then loads the new texts in the entering phase, and a 16 ms frame timer moves them
 * to shown. setPhase turns a phase into a target offset and opacity and either animates to them or
 * jumps; placeTexts applies both through the block's opacity effect and the holder's geometry.
 */
#include "ui/onboarding_toon/toon_slide_layer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

#include "ui/foundation/platform_look.h"
#include "ui/l10n/app_localizations.h"
#include "ui/onboarding_toon/toon_panel_text.h"
#include "ui/theme/reading_margins.h"
#include "ui/theme/toon_buttons.h"
#include "ui/theme/toon_curves.h"
#include "ui/theme/widget_looks.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;

// showTexts sets this property on the title. showTexts writes an empty QString rather than
// clearing it, and that variant is still valid, so the title reads as a heading with an empty
// value off the slides.
const char* const kHeadingValue = "toonHeadingValue";

// A slide title is read as a heading whose value is "Step N of M". Every
// fitting text gets this reading, as one is made (and its reading cached)
// before the slide layer marks it; unmarked, it reads as a plain widget.
class SlideHeading final : public QAccessibleWidget {
 public:
  explicit SlideHeading(QWidget* text) : QAccessibleWidget(text) {}
  QAccessible::Role role() const override {
    return widget()->property(kHeadingValue).isValid() ? QAccessible::Heading : QAccessibleWidget::role();
  }
  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return widget()->property(kHeadingValue).toString();
    return QAccessibleWidget::text(kind);
  }
};

// The layer's constructor installs this factory once. Qt offers it every object by class name; it
// answers only for FitText widgets and returns nullptr for everything else, which leaves those
// objects to other factories or the default handling.
QAccessibleInterface* slideHeadingFactory(const QString& className, QObject* object) {
  if (className != QLatin1String("ostrel::ui::FitText") || object == nullptr || !object->isWidgetType()) {
    return nullptr;
  }
  return new SlideHeading(static_cast<QWidget*>(object));
}

// Read again at every decision, so a setting changed between swaps applies to the next one.
bool reducedMotion() { return PlatformLook::reducedMotion().value(); }

}  // namespace

// ---- dots ----

ToonSlideDots::ToonSlideDots(int count, int current, ToonPalette palette, QWidget* parent)
    : QWidget(parent), _palette(palette), _move(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("toon-dots"));
  setAccessibleName({});
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // _from and _to start equal and _t starts at 1, so the first paint shows the current pill at
  // full width with no animation.
  for (int i = 0; i < count; ++i) _from << (i == current ? kCurrent : kOther);
  _to = _from;
  _move->setDuration(kMoveMs);
  _move->setEasingCurve(toonCurves::overshoot());
  _move->setStartValue(0.0);
  _move->setEndValue(1.0);
  // The overshoot curve can carry _t past 1 for a moment, so the growing pill briefly gets wider
  // than kCurrent and the shrinking one narrower than kOther.
  connect(_move, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _t = value.toDouble();
    update();
  });
  // With 4 dots: 21 + 8×3 + 6×3 + 4 = 67 wide and 8 high.
  setFixedSize(sizeHint());
}

QList<double> ToonSlideDots::target(int current) const {
  QList<double> widths;
  for (int i = 0; i < _from.size(); ++i) widths << (i == current ? kCurrent : kOther);
  return widths;
}

void ToonSlideDots::setCurrent(int current) {
  QList<double> now;
  // Starts from the widths as drawn, so a call during a move carries on from where the pills are
  // instead of snapping back.
  for (int i = 0; i < count(); ++i) now << dotWidth(i);
  _from = now;
  _to = target(current);
  _move->stop();
  // With _t at 1, dotWidth returns _to at once, so the pills jump.
  if (reducedMotion()) {
    _t = 1.0;
    update();
    return;
  }
  _t = 0.0;
  _move->start();
}

// Linear between the two lists: from 8 to 21 at _t = 0.5 gives 14.5.
double ToonSlideDots::dotWidth(int i) const { return _from[i] + (_to[i] - _from[i]) * _t; }

QSize ToonSlideDots::sizeHint() const {
  // Room for the overshoot of the growing dot.
  const double width = kCurrent + kOther * std::max(0, count() - 1) + kGap * std::max(0, count() - 1) + 4;
  return {static_cast<int>(std::ceil(width)), static_cast<int>(kHeight)};
}

void ToonSlideDots::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  double x = 0;
  for (int i = 0; i < count(); ++i) {
    // Overshoot can push a shrinking width below zero; it is clamped so no pill is drawn inverted.
    const double w = std::max(0.0, dotWidth(i));
    QColor colour = _palette.strong();
    // The colour follows the target, so the pill that is becoming current turns strong at the
    // start of the move.
    if (_to[i] != kCurrent) colour.setAlphaF(0.25);
    painter.setBrush(colour);
    // In right-to-left, x counts from the right edge, so the first slide's pill sits at the right.
    const QRectF pill(rtl ? width() - x - w : x, 0, w, kHeight);
    painter.drawRoundedRect(pill, kHeight / 2, kHeight / 2);
    x += w + kGap;
  }
}

// ---- the text block's holder: it moves the block sideways ----

class ToonSlideLayer::TextHolder final : public QWidget {
 public:
  TextHolder(ToonSlideLayer* layer, QWidget* parent) : QWidget(parent), _layer(layer) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  bool hasHeightForWidth() const override { return true; }
  // The texts keep 24 from each side; the holder spans the whole width, so
  // that texts sliding sideways are not cut at the side.
  static constexpr int kSide = 24;
  // The block is laid out 48 narrower than the holder, for example 372 inside a 420-wide holder;
  // the minimum of 1 keeps tiny widths positive.
  int heightForWidth(int width) const override { return _layer->_block->heightForWidth(std::max(1, width - 2 * kSide)); }
  QSize sizeHint() const override { return {width(), heightForWidth(std::max(1, width()))}; }
  void place() {
    const int h = std::max(height(), heightForWidth(width()));
    // x is 24 plus the current offset (−16 gives 8). The height is at least the holder's, so the
    // block's stretch fills the visible area.
    _layer->_block->setGeometry(kSide + qRound(_layer->_offset), 0, std::max(1, width() - 2 * kSide), h);
  }

 protected:
  void resizeEvent(QResizeEvent*) override { place(); }

 private:
  ToonSlideLayer* _layer;
};

// ---- the layer ----

ToonSlideLayer::ToonSlideLayer(const AppLocalizations& t, Spec spec, TimeSource& time, QWidget* parent)
    : QWidget(parent),
      _texts(t),
      _spec(std::move(spec)),
      _time(time),
      _step(_spec.step),
      _leaveTimer(time.createTimer()),
      _frameTimer(time.createTimer()),
      _offsetMove(new QVariantAnimation(this)),
      _opacityMove(new QVariantAnimation(this)) {
  // The function-local static runs its lambda once per process, however many layers are built.
  static const bool installed = [] {
    QAccessible::installFactory(slideHeadingFactory);
    return true;
  }();
  (void)installed;
  setObjectName(QStringLiteral("toon-slides"));
  const ToonMetrics& m = _spec.metrics;
  const ToonPalette p = _spec.palette;
  // When the first step is not a slide, _shownSlide stays empty and showTexts falls back to _step.
  if (isSlide(_step)) _shownSlide = _step;

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Leaves room above the texts for the clip, less slideLift, never negative.
  column->addSpacing(qRound(std::max(0.0, m.clipHeight() - m.slideLift())));

  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("toon-slide-scroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral("QScrollArea,QScrollArea>QWidget>QWidget{background:transparent;}"));
  _holder = new TextHolder(this, scroll);
  _block = new QWidget(_holder);
  _block->setObjectName(QStringLiteral("toon-slide-texts"));
  auto* texts = new QVBoxLayout(_block);
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(10);
  // Without a line limit above t = 1.35: the title may take any number of lines.
  const std::optional<int> lines = m.textScale() > 1.35 ? std::nullopt : std::optional<int>(4);
  _title = new FitText({}, toonSlideTitleFont(m), m.title(), p.strong(), lines, _block);
  _title->setObjectName(QStringLiteral("toon-title"));
  texts->addWidget(_title);
  auto* body = plainLabel(_block, "toon-body", QStringLiteral("color:%1;").arg(cssColor(p.body())));
  body->setFont(toonSlideBodyFont(m));
  body->setWordWrap(true);
  _body = body;
  texts->addWidget(body);
  texts->addStretch(1);
  // placeTexts casts the block's graphics effect to this type, so it must stay the block's only
  // effect.
  _block->setGraphicsEffect(new QGraphicsOpacityEffect(_block));
  scroll->setWidget(_holder);
  column->addWidget(scroll, 1);

  auto* row = new QHBoxLayout;
  row->setContentsMargins(24, 0, 24, qRound(m.slideBottomGap()));
  row->setSpacing(20);
  // The dots are built for every slide in the spec; a first step that is not listed highlights
  // index 0 and stays hidden.
  _dots = new ToonSlideDots(static_cast<int>(_spec.slides.size()), slideIndex().value_or(0), p, this);
  _dots->setVisible(isSlide(_step));
  row->addWidget(_dots, 0, Qt::AlignVCenter);
  auto* next = new ToonMintButton({.label = t.v3OnbNext(), .action = _spec.onNext, .fontSize = m.button(),
                                   .minHeight = m.slideNextHeight(), .radius = 22},
                                  this);
  next->setObjectName(QStringLiteral("toon-next"));
  row->addWidget(next, 1);
  column->addLayout(row);

  // setPhase sets the duration on each call; opacity keeps a fixed 160 ms.
  _offsetMove->setEasingCurve(QEasingCurve::OutCubic);
  connect(_offsetMove, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _offset = value.toDouble();
    placeTexts();
  });
  _opacityMove->setDuration(160);
  connect(_opacityMove, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _opacity = value.toDouble();
    placeTexts();
  });
  // Fires kLeaveMs after a swap starts. The texts change while they are invisible, then sit at the
  // entering offset until the frame timer fires.
  _leaveTimer->connect(_leaveTimer.get(), &Timer::timeout, this, [this] {
    const OnboardingToonStep target = _leaveTarget;
    if (_step != target) return;  // the step moved on: a newer swap brings its own texts
    _shownSlide = target;
    showTexts();
    setPhase(ToonTextPhase::entering, false);
    // Waiting one 16 ms tick lets the entering position paint before the slide-in starts.
    _frameTimer->start(16ms, true);
  });
  _frameTimer->connect(_frameTimer.get(), &Timer::timeout, this, [this] {
    // A swap started after the leave has moved _step on, and this would otherwise show the wrong
    // phase.
    if (_step != _leaveTarget) return;
    setPhase(ToonTextPhase::shown, true);
  });
  showTexts();
}

ToonSlideLayer::~ToonSlideLayer() = default;

// Position of _step in the spec's slide list, or nullopt when the step is not listed.
std::optional<int> ToonSlideLayer::slideIndex() const {
  const qsizetype i = _spec.slides.indexOf(_step);
  if (i < 0) return std::nullopt;
  return static_cast<int>(i);
}

// The heading value counts from 1: slideSplit at index 2 of 4 reads "Step 3 of 4". It is set only
// when _step is a slide and the shown slide is listed.
void ToonSlideLayer::showTexts() {
  const OnboardingToonStep slide = _shownSlide.value_or(_step);
  const ToonSlideTexts texts = toonSlide(_texts, slide);
  _title->setText(toonNoBreakHyphen(texts.title));
  // A body that starts with a Latin word ("VPN, …") is still a right-to-left
  // paragraph in a right-to-left screen.
  setReadingText(static_cast<QLabel*>(_body), texts.body);
  const qsizetype place = _spec.slides.indexOf(slide);
  if (isSlide(_step) && place >= 0) {
    _title->setProperty(kHeadingValue, _texts.v3OnbProgress(QString::number(place + 1),
                                                            QString::number(_spec.slides.size())));
  } else {
    _title->setProperty(kHeadingValue, QString());
  }
  // New text can change the wrapped height, so the holder's heightForWidth must be asked again by
  // the scroll area.
  _block->updateGeometry();
  _holder->updateGeometry();
}

// A step that is not a slide hides the dots but keeps _shownSlide and the texts as they were.
void ToonSlideLayer::setStep(OnboardingToonStep step, OnboardingToonStep previous) {
  if (step == _step) return;
  _step = step;
  if (const auto index = slideIndex()) _dots->setCurrent(*index);
  _dots->setVisible(isSlide(step));
  if (isSlide(step)) swapSlideText(step, previous);
}

void ToonSlideLayer::swapSlideText(OnboardingToonStep step, OnboardingToonStep previous) {
  // 1. Already shown.
  if (_shownSlide == step) return;
  // 2. Nothing shown yet, or coming from a step that is not a slide: at once.
  if (!_shownSlide || !isSlide(previous)) {
    // Cancels any swap in progress, so its timers cannot replace the texts shown here.
    _leaveTimer->stop();
    _frameTimer->stop();
    _shownSlide = step;
    showTexts();
    setPhase(ToonTextPhase::shown, false);
    return;
  }
  // 3. Slide the old texts out, then bring the new ones in.
  _leaveTarget = step;
  setPhase(ToonTextPhase::leaving, true);
  // Stops a pending entering-to-shown step, so it cannot fire during this leave.
  _frameTimer->stop();
  _leaveTimer->start(std::chrono::milliseconds(kLeaveMs), true);
}

// Left to right, leaving ends at −16 and entering starts at +28; right to left flips both signs.
// With reduced motion both offsets are 0, so only the opacity changes.
void ToonSlideLayer::setPhase(ToonTextPhase phase, bool animate) {
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const bool still = reducedMotion();
  double offset = 0, opacity = 1;
  switch (phase) {
    case ToonTextPhase::shown: break;
    case ToonTextPhase::leaving:
      offset = still ? 0 : (rtl ? -kLeaveOffset : kLeaveOffset);
      opacity = 0;
      break;
    case ToonTextPhase::entering:
      offset = still ? 0 : (rtl ? -kEnterOffset : kEnterOffset);
      opacity = 0;
      break;
  }
  _phase = phase;
  _offsetMove->stop();
  _opacityMove->stop();
  // Entering always jumps, because it is only the starting point for the animated move to shown.
  // Animated moves start from the current values, so a swap during a move continues from where the
  // block is.
  if (animate && phase != ToonTextPhase::entering) {
    _offsetMove->setDuration(still ? 250 : 360);
    _offsetMove->setStartValue(_offset);
    _offsetMove->setEndValue(offset);
    _opacityMove->setStartValue(_opacity);
    _opacityMove->setEndValue(opacity);
    _offsetMove->start();
    _opacityMove->start();
  } else {
    _offset = offset;
    _opacity = opacity;
    placeTexts();
  }
  // Emitted after the new values are set or the animations have started.
  emit textPhaseChanged(phase);
}

void ToonSlideLayer::placeTexts() {
  static_cast<QGraphicsOpacityEffect*>(_block->graphicsEffect())->setOpacity(_opacity);
  _holder->place();
}

void ToonSlideLayer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The holder also places the block on its own resize; this keeps opacity and offset in step when
  // only the layer changes size.
  placeTexts();
}

}  // namespace ostrel::ui
