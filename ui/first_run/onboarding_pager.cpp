#include "ui/first_run/onboarding_pager.h"

#include <QEasingCurve>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QScrollerProperties>
#include <algorithm>
#include <cmath>
#include <utility>

namespace ostrel::ui {

OnboardingPager::OnboardingPager(QList<QWidget*> pages, int startPage, QWidget* parent)
    : QWidget(parent), _pages(std::move(pages)), _page(std::clamp(startPage, 0, std::max(0, int(_pages.size()) - 1))) {
  setObjectName(QStringLiteral("first-run-pager"));
  _scroll = new QScrollArea(this);
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _scroll->setWidgetResizable(false);
  _scroll->viewport()->setAutoFillBackground(false);
  _scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  _strip = new QWidget;
  _strip->setObjectName(QStringLiteral("first-run-pager-strip"));
  for (QWidget* page : _pages) page->setParent(_strip);
  _scroll->setWidget(_strip);
  _strip->setAutoFillBackground(false);  // the page's sky shows through

  // A drag pages as a swipe: the scroller snaps to whole pages and reports
  // the page it came to rest on.
  QScroller::grabGesture(_scroll->viewport(), QScroller::LeftMouseButtonGesture);
  QScroller* scroller = QScroller::scroller(_scroll->viewport());
  QScrollerProperties properties = scroller->scrollerProperties();
  properties.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy, QScrollerProperties::OvershootAlwaysOff);
  properties.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy, QScrollerProperties::OvershootAlwaysOff);
  scroller->setScrollerProperties(properties);
  connect(scroller, &QScroller::stateChanged, this, [this](QScroller::State state) {
    if (state == QScroller::Dragging && _turn) _turn->stop();  // the finger takes over
    if (state == QScroller::Inactive) settle();
  });
}

OnboardingPager::~OnboardingPager() {
  // A turn cut short by the pager's end reports nothing.
  _turnEnded = nullptr;
  if (_turn) {
    _turn->disconnect(this);
    _turn->stop();
  }
}

int OnboardingPager::visiblePage() const {
  const int w = std::max(1, width());
  const int at = int(std::lround(double(_scroll->horizontalScrollBar()->value()) / w));
  return std::clamp(at, 0, std::max(0, count() - 1));
}

void OnboardingPager::resizeEvent(QResizeEvent*) {
  _scroll->setGeometry(rect());
  placePages();
}

void OnboardingPager::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LayoutDirectionChange) placePages();
}

void OnboardingPager::placePages() {
  const int w = width(), h = height();
  _strip->resize(w * count(), h);
  // Right to left the scroll area shows the strip's right end first: the
  // pages run from there, so the next page comes in from the left.
  const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
  for (int i = 0; i < count(); ++i) _pages[i]->setGeometry((rightToLeft ? count() - 1 - i : i) * w, 0, w, h);
  QList<qreal> snaps;
  for (int i = 0; i < count(); ++i) snaps << qreal(i * w);
  QScroller::scroller(_scroll->viewport())->setSnapPositionsX(snaps);
  // The range now: the scroll area learns of the strip's size only once shown.
  _scroll->horizontalScrollBar()->setRange(0, std::max(0, w * (count() - 1)));
  if (!_turn) _scroll->horizontalScrollBar()->setValue(_page * w);
}

void OnboardingPager::animateToPage(int page, std::function<void()> ended) {
  page = std::clamp(page, 0, std::max(0, count() - 1));
  if (_turn) _turn->stop();  // ends the earlier turn first
  auto* turn = new QVariantAnimation(this);
  turn->setDuration(kTurnMs);
  turn->setEasingCurve(QEasingCurve::OutCubic);
  turn->setStartValue(_scroll->horizontalScrollBar()->value());
  turn->setEndValue(page * width());
  connect(turn, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& x) { _scroll->horizontalScrollBar()->setValue(x.toInt()); });
  _turn = turn;
  _turnEnded = std::move(ended);
  // Ended however it stops: at its end, by a later turn or by a drag.
  connect(turn, &QAbstractAnimation::stateChanged, this,
          [this, turn](QAbstractAnimation::State now, QAbstractAnimation::State) {
            if (now != QAbstractAnimation::Stopped) return;
            if (_turn == turn) _turn = nullptr;
            turn->deleteLater();
            auto done = std::exchange(_turnEnded, nullptr);
            settle();
            if (done) done();
          });
  turn->start();
}

void OnboardingPager::settle() {
  // A turn settles when it ends, a drag when the scroller comes to rest.
  if (_turn || QScroller::scroller(_scroll->viewport())->state() != QScroller::Inactive) return;
  _page = visiblePage();
  _scroll->horizontalScrollBar()->setValue(_page * width());
  emit pageSettled(_page);
}

}  // namespace ostrel::ui
