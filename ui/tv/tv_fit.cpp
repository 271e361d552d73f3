#include "ui/tv/tv_fit.h"

#include <QGraphicsProxyWidget>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "ui/tv/tv_focus.h"

namespace ostrel::ui {

TvFit::TvFit(QWidget* child, QWidget* parent) : QGraphicsView(parent), _child(child) {
  setObjectName(QStringLiteral("tv-fit"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setStyleSheet(QStringLiteral("QGraphicsView { background: transparent; border: none; }"));
  viewport()->setAutoFillBackground(false);
  auto* scene = new QGraphicsScene(this);
  setScene(scene);
  _child->setAttribute(Qt::WA_TranslucentBackground);
  _child->setLayoutDirection(layoutDirection());
  _proxy = scene->addWidget(_child);
  _child->installEventFilter(this);
  // A control inside that takes the focus (its autofocus, an arrow) takes
  // the keyboard with it: keys reach the scene only through a focused view.
  connect(scene, &QGraphicsScene::focusItemChanged, this, [this](QGraphicsItem* now) {
    if (now != nullptr && !hasFocus()) setFocus(Qt::OtherFocusReason);
  });
}

qreal TvFit::fitScale() const { return _proxy->scale(); }

bool TvFit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _child && event->type() == QEvent::LayoutRequest) {
    QTimer::singleShot(0, this, [self = QPointer<TvFit>(this)] {
      if (self) self->fit();
    });
  }
  return QGraphicsView::eventFilter(watched, event);
}

void TvFit::showEvent(QShowEvent* event) {
  QGraphicsView::showEvent(event);
  // A control inside that asked for the focus before the view was shown (a
  // scene without a shown view keeps no focus) gets it now, once the page
  // has taken its own first focus.
  QTimer::singleShot(0, this, [self = QPointer<TvFit>(this)] {
    if (!self) return;
    QWidget* wanted = self->_child->focusWidget();
    if (wanted == nullptr || self->hasFocus()) return;
    // Unless a control outside holds the focus already.
    QWidget* holder = self->window()->focusWidget();
    if (holder != nullptr && (holder->focusPolicy() & Qt::TabFocus) != 0) return;
    self->setFocus(Qt::OtherFocusReason);
    wanted->setFocus(Qt::OtherFocusReason);
  });
}

void TvFit::changeEvent(QEvent* event) {
  QGraphicsView::changeEvent(event);
  if (event->type() == QEvent::LayoutDirectionChange) {
    _child->setLayoutDirection(layoutDirection());
    fit();
  }
}

void TvFit::resizeEvent(QResizeEvent* event) {
  QGraphicsView::resizeEvent(event);
  fit();
}

void TvFit::fit() {
  const int w = std::max(1, viewport()->width());
  const int h = std::max(1, viewport()->height());
  const int own = _child->hasHeightForWidth()
                      ? _child->heightForWidth(w)
                      : qBound(_child->minimumHeight(), _child->sizeHint().height(), _child->maximumHeight());
  const int childHeight = std::max(1, own);
  _proxy->resize(w, childHeight);
  const qreal scale = std::min<qreal>(1.0, qreal(h) / childHeight);
  _proxy->setScale(scale);
  const qreal x = layoutDirection() == Qt::RightToLeft ? w - w * scale : 0;
  _proxy->setPos(x, (h - childHeight * scale) / 2);
  scene()->setSceneRect(0, 0, w, h);
}

TvTextFieldKeys::TvTextFieldKeys(QWidget* field) : QObject(field), _field(field) { field->installEventFilter(this); }

bool TvTextFieldKeys::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _field && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool vertical = key->key() == Qt::Key_Up || key->key() == Qt::Key_Down;
    if (vertical && key->modifiers() == Qt::NoModifier && _field->hasFocus()) {
      moveTvFocus(_field, Qt::Key(key->key()));
      return true;  // never the text cursor
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace ostrel::ui
