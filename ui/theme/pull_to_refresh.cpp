/*
 * Adds pull-to-refresh by filtering the scroll area's viewport for mouse, touch and scroller
 * events. pressAt, moveTo and release follow one drag in _dragging, _start and _pull. release
 * starts refresh only when the pull reached kTrigger and no refresh is running. refresh shows the
 * Spinner, awaits the task and then hides it. The filter on the area itself only keeps the spinner
 * centred as the area changes size.
 */
#include "ui/theme/pull_to_refresh.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QScrollEvent>
#include <QScroller>
#include <QTouchEvent>
#include <QVariantAnimation>

#include "ui/foundation/debug_log.h"
#include "ui/theme/pet_theme.h"

namespace ostrel::ui {
namespace {

// A white disc with an accent arc going round.
class Spinner : public QWidget {
 public:
  explicit Spinner(QWidget* parent) : QWidget(parent), _turn(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("pull-refresh-spinner"));
    setFixedSize(PullToRefresh::kSpinnerSize, PullToRefresh::kSpinnerSize);
    // Mouse presses pass through the spinner, so a drag that starts on it still reaches the
    // viewport below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _turn->setStartValue(0.0);
    _turn->setEndValue(360.0);
    _turn->setDuration(900);
    // A loop count of -1 repeats without end, one turn every 900 ms, until run(false) stops it.
    _turn->setLoopCount(-1);
    connect(_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& angle) {
      _angle = angle.toDouble();
      update();
    });
    hide();
  }

  void run(bool on) {
    setVisible(on);
    if (on) {
      raise();
      _turn->start();
    } else {
      _turn->stop();
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc = QRectF(rect()).adjusted(2, 2, -2, -2);
    painter.setPen(QPen(QColor::fromRgba(petColors::lines), 1));
    painter.setBrush(Qt::white);
    painter.drawEllipse(disc);
    painter.setPen(QPen(QColor::fromRgba(petColors::accent), 3, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    const QRectF ring = disc.adjusted(8, 8, -8, -8);
    // Qt measures arcs in sixteenths of a degree with counter-clockwise as positive, so negating
    // the angle turns the 270° arc clockwise.
    painter.drawArc(ring, int(-_angle * 16), 270 * 16);
  }

 private:
  QVariantAnimation* _turn;
  double _angle = 0;
};

}  // namespace

PullToRefresh::PullToRefresh(QAbstractScrollArea* area, std::function<QCoro::Task<void>()> task)
    : QObject(area), _area(area), _task(std::move(task)), _spinner(new Spinner(area)) {
  area->viewport()->installEventFilter(this);
  // The viewport's filter sees the input. The area's filter sees only its resizes.
  area->installEventFilter(this);
}

bool PullToRefresh::atTop() const {
  const QScrollBar* bar = _area->verticalScrollBar();
  // An area without a vertical scroll bar always counts as being at the top.
  return bar == nullptr || bar->value() <= bar->minimum();
}

bool PullToRefresh::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _area) {
    if (event->type() == QEvent::Resize) {
      // The spinner is centred across the area, kSpinnerTop down. A 300 px wide area puts it at x
      // = (300 − 36) / 2 = 132.
      _spinner->move((_area->width() - _spinner->width()) / 2, kSpinnerTop);
    }
    return false;
  }
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      const auto* press = static_cast<QMouseEvent*>(event);
      if (press->button() == Qt::LeftButton) pressAt(press->position());
      break;
    }
    case QEvent::MouseMove: {
      const auto* move = static_cast<QMouseEvent*>(event);
      if (move->buttons() & Qt::LeftButton) moveTo(move->position());
      break;
    }
    case QEvent::MouseButtonRelease:
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) release();
      break;
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
      const auto* touch = static_cast<QTouchEvent*>(event);
      // Only the first touch point drives the pull.
      if (touch->points().isEmpty()) break;
      const QPointF at = touch->points().front().position();
      if (event->type() == QEvent::TouchBegin) pressAt(at);
      if (event->type() == QEvent::TouchUpdate) moveTo(at);
      if (event->type() == QEvent::TouchEnd) release();
      break;
    }
    case QEvent::ScrollPrepare:
      // ScrollPrepare arrives when a scroller is about to start, so this is the first point at
      // which a scroller can be found to connect to.
      watchScroller();
      break;
    case QEvent::Scroll: {
      // The desktop's drag scrolling: past the top the scroller overshoots,
      // holding back the drag by its resistance.
      const auto* scroll = static_cast<QScrollEvent*>(event);
      QScroller* scroller = QScroller::scroller(_area->viewport());
      if (scroller->state() != QScroller::Dragging) break;
      const qreal resistance =
          scroller->scrollerProperties().scrollMetric(QScrollerProperties::OvershootDragResistanceFactor).toReal();
      const qreal overshoot = -scroll->overshootDistance().y();
      // Overshoot past the top is negative y. Dividing by the resistance recovers the drag
      // distance: an overshoot of 16 with a resistance of 0.5 gives a pull of 32. Taking the
      // maximum keeps the pull from shrinking as the overshoot settles.
      if (overshoot > 0) _pull = std::max(_pull, resistance > 0 ? overshoot / resistance : overshoot);
      break;
    }
    default:
      break;
  }
  return false;
}

void PullToRefresh::pressAt(QPointF position) {
  _dragging = true;
  _start = position;
  _pull = 0;
}

void PullToRefresh::moveTo(QPointF position) {
  if (!_dragging) return;
  if (!atTop()) {
    // The list scrolled: the pull counts from where it reached the top.
    _start = position;
    _pull = 0;
    return;
  }
  // The pull only grows during a drag, so once it has passed kTrigger, easing back before letting
  // go still refreshes.
  _pull = std::max(_pull, position.y() - _start.y());
}

void PullToRefresh::release() {
  // The drag state is cleared whether or not this release triggers, so the next press starts again
  // from zero.
  const bool pulled = _dragging && _pull >= kTrigger;
  _dragging = false;
  _pull = 0;
  // The coroutine runs up to its first suspension and resumes when the task ends. The returned
  // Task is not kept.
  if (pulled && !_refreshing) (void)refresh();
}

void PullToRefresh::watchScroller() {
  // Connects only once, and only when the viewport already has a scroller.
  if (_scrollerWatched || !QScroller::hasScroller(_area->viewport())) return;
  _scrollerWatched = true;
  connect(QScroller::scroller(_area->viewport()), &QScroller::stateChanged, this, [this](QScroller::State state) {
    if (state == QScroller::Dragging) {
      _dragging = true;
      _pull = 0;
    } else if (_dragging) {
      release();
    }
  });
}

QCoro::Task<void> PullToRefresh::refresh() {
  _refreshing = true;
  static_cast<Spinner*>(_spinner)->run(true);
  emit refreshingChanged(true);
  // The object goes with its area, so it may be destroyed while the task is awaited. The QPointer
  // shows whether it is still there.
  QPointer<PullToRefresh> self(this);
  try {
    co_await _task();
  } catch (...) {
    // A failing task is logged, and the spinner still stops afterwards.
    debugLog("pull refresh", errorText(std::current_exception()));
  }
  if (self.isNull()) co_return;  // the list went meanwhile
  _refreshing = false;
  static_cast<Spinner*>(_spinner)->run(false);
  emit refreshingChanged(false);
}

}  // namespace ostrel::ui
