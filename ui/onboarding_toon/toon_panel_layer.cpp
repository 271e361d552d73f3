#include "ui/onboarding_toon/toon_panel_layer.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "ui/foundation/platform_look.h"
#include "ui/theme/toon_curves.h"

namespace ostrel::ui {
namespace {

bool reducedMotion() { return PlatformLook::reducedMotion().value(); }

// The share of `t` (0 … 1) that lies within [from, to], as 0 … 1.
double within(double t, double from, double to) { return std::clamp((t - from) / (to - from), 0.0, 1.0); }

// Only while the panels cross-fade: an effect on a whole panel keeps the
// panel's own drawing from being cached, and Qt draws no effect inside it.
void setOpacity(QWidget* widget, double opacity) {
  if (widget == nullptr) return;
  if (opacity >= 0.999) {
    widget->setGraphicsEffect(nullptr);
    return;
  }
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
  if (effect == nullptr) {
    effect = new QGraphicsOpacityEffect(widget);
    widget->setGraphicsEffect(effect);
  }
  effect->setOpacity(opacity);
}

// A content's height at `width`, at least its smallest.
int contentHeight(QWidget* body, int width) {
  const int height = body->hasHeightForWidth() ? body->heightForWidth(width) : body->sizeHint().height();
  return std::max({height, body->minimumSizeHint().height(), body->minimumHeight()});
}

// The bar only where the content is taller than the card's room at the
// card's full width. Qt's own choice keeps a bar that came while the card
// was short for as long as the text, narrowed by that bar, wraps onto one
// more line: the panel then scrolls and cuts its last button although it
// fits.
void showBarOnlyWhenNeeded(QScrollArea* scroll) {
  const bool fits = contentHeight(scroll->widget(), scroll->width()) <= scroll->height();
  scroll->setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

}  // namespace

QString toonPanelId(OnboardingToonStep step) {
  switch (step) {
    case OnboardingToonStep::consent: return QStringLiteral("consent");
    case OnboardingToonStep::from: return QStringLiteral("from");
    case OnboardingToonStep::signIn: return QStringLiteral("signIn");
    case OnboardingToonStep::connect:
    case OnboardingToonStep::connecting: return QStringLiteral("connect");
    case OnboardingToonStep::email: return QStringLiteral("email");
    default: return QStringLiteral("protected");
  }
}

double toonPanelSafeBottom(const ToonMetrics& m) { return std::max(m.viewPadding().bottom(), 14.0) + 4; }

QMarginsF toonPanelPadding(const ToonMetrics& m, double keyboardInset) {
  const double safeBottom = std::max(m.viewPadding().bottom(), 14.0);
  const bool keyboard = keyboardInset > 0;
  const double bottom = keyboard ? std::max(12.0, keyboardInset - safeBottom + 8) : 12.0;
  double top = 0.45 * m.clipHeight();
  if (keyboard) {
    top = m.viewPadding().top() + 12;
  } else if (m.textScale() > 1.35) {
    top = m.viewPadding().top() + 60;
  }
  return {12, top, 12, bottom};
}

// The frosted card: the backdrop blurred under the surface colour at nearly
// full opacity, a faint border, strongly curved corners.
class ToonPanelLayer::Card final : public QWidget {
 public:
  Card(ToonPanelLayer* layer) : QWidget(layer), _layer(layer) { setObjectName(QStringLiteral("toon-panel-card")); }
  QPointer<QWidget> backdrop;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, kRadius, kRadius);
    const ToonPalette palette = _layer->_spec.palette;
    if (backdrop && backdrop->isVisible() && backdrop->window() == window()) {
      // A cheap strong blur: the part of the picture under the card shrunk
      // and grown again, in its place. The backdrop is no ancestor of the
      // card: map through the window. Nothing under the card, nothing grabbed
      // (an empty rectangle would grab the whole backdrop).
      const QRect under(backdrop->mapFromGlobal(mapToGlobal(QPoint(0, 0))), size());
      const QRect shown = under.intersected(backdrop->rect());
      const QImage picture = shown.isEmpty() ? QImage() : backdrop->grab(shown).toImage();
      if (!picture.isNull()) {
        const QImage small = picture.scaled(std::max(1, shown.width() / 16), std::max(1, shown.height() / 16),
                                            Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        painter.save();
        painter.setClipPath(shape);
        painter.drawImage(shown.translated(-under.topLeft()),
                          small.scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        painter.restore();
      }
    }
    QColor fill = palette.surface();
    fill.setAlphaF(0.94);
    painter.setBrush(fill);
    QColor border = palette.dark() ? QColor(255, 255, 255) : QColor(20, 24, 31);
    border.setAlphaF(palette.dark() ? 0.08 : 0.06);
    painter.setPen(QPen(border, 1));
    painter.drawPath(shape);
  }

 private:
  ToonPanelLayer* _layer;
};

ToonPanelLayer::ToonPanelLayer(Spec spec, const QString& id, QWidget* content, QWidget* parent)
    : QWidget(parent),
      _spec(std::move(spec)),
      _id(id),
      _card(new Card(this)),
      _switch(new QVariantAnimation(this)),
      _height(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("toon-panel"));
  _switch->setStartValue(0.0);
  _switch->setEndValue(1.0);
  connect(_switch, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _t = value.toDouble();
    place();
  });
  connect(_switch, &QVariantAnimation::finished, this, [this] {
    if (_leaving) _leaving->deleteLater();
    _leaving = nullptr;
    place();
  });
  _height->setDuration(kHeightMs);
  _height->setEasingCurve(QEasingCurve::OutCubic);
  connect(_height, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _cardHeight = value.toDouble();
    place();
  });
  _content = wrap(id, content);
  _cardHeight = wantedHeight();
}

QScrollArea* ToonPanelLayer::wrap(const QString& id, QWidget* content) {
  auto* scroll = new QScrollArea(_card);
  scroll->setObjectName(QStringLiteral("toon-panel-") + id);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setAttribute(Qt::WA_TranslucentBackground);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
  scroll->setWidget(content);
  // Drawn on the card: setWidget makes the content fill its background.
  content->setAutoFillBackground(false);
  scroll->show();
  return scroll;
}

void ToonPanelLayer::setContent(const QString& id, QWidget* content) {
  if (id == _id) {
    // The same panel with new inputs: no cross-fade. The old one may be in
    // the middle of its own button's click: it goes at once from view and
    // is deleted later.
    if (_content != nullptr) {
      _content->setParent(nullptr);
      _content->deleteLater();
    }
    _content = wrap(id, content);
    followHeight(true);
    place();
    return;
  }
  if (_leaving) delete _leaving;
  _leaving = _content;
  _id = id;
  _content = wrap(id, content);
  _switch->stop();
  _switch->setDuration(reducedMotion() ? kSwitchReducedMs : kSwitchMs);
  _t = 0;
  _switch->start();
  followHeight(true);
  place();
}

void ToonPanelLayer::setSpec(Spec spec) {
  _spec = std::move(spec);
  followHeight(false);
  place();
  _card->update();
}

QWidget* ToonPanelLayer::card() const { return _card; }

void ToonPanelLayer::setBackdrop(QWidget* backdrop) {
  _card->backdrop = backdrop;
  _card->update();
}

double ToonPanelLayer::incomingOpacity() const {
  return QEasingCurve(QEasingCurve::OutCubic).valueForProgress(within(_t, 0.3, 1.0));
}
// The old content is gone in the first 40 % of the switch, before most of
// the new one shows, so that the two never stand fully over each other.
double ToonPanelLayer::outgoingOpacity() const { return 1.0 - within(_t, 0.0, 0.4); }
double ToonPanelLayer::incomingShift() const {
  if (reducedMotion() || _content == nullptr) return 0;
  return 0.08 * _content->height() * (1.0 - incomingOpacity());
}
double ToonPanelLayer::outgoingShift() const {
  if (reducedMotion() || !_leaving) return 0;
  return 0.08 * _leaving->height() * (1.0 - outgoingOpacity());
}

double ToonPanelLayer::wantedHeight() const {
  const QMarginsF pad = padding();
  const int inner = std::max(1, qRound(width() - pad.left() - pad.right() - 2 * kInner));
  const int content = contentHeight(static_cast<QScrollArea*>(_content)->widget(), inner);
  const double room = std::max(0.0, height() - pad.top() - pad.bottom());
  return std::min(room, kInner + content + toonPanelSafeBottom(_spec.metrics));
}

void ToonPanelLayer::followHeight(bool animate) {
  const double wanted = wantedHeight();
  if (std::abs(wanted - _cardHeight) < 0.5) return;
  _height->stop();
  if (!animate || reducedMotion() || !isVisible()) {
    _cardHeight = wanted;
    return;
  }
  _height->setStartValue(_cardHeight);
  _height->setEndValue(wanted);
  _height->start();
}

void ToonPanelLayer::place() {
  const QMarginsF pad = padding();
  const double width = std::max(0.0, this->width() - pad.left() - pad.right());
  const double bottom = height() - pad.bottom();
  // Anchored at the bottom: the card grows upwards.
  _card->setGeometry(QRectF(pad.left(), bottom - _cardHeight, width, _cardHeight).toRect());
  const QRect inner(qRound(kInner), qRound(kInner), std::max(0, qRound(width - 2 * kInner)),
                    std::max(0, qRound(_cardHeight - kInner - toonPanelSafeBottom(_spec.metrics))));
  const auto stack = [&](QWidget* widget, double opacity, double shift) {
    if (widget == nullptr) return;
    widget->setGeometry(inner.translated(0, qRound(shift)));
    showBarOnlyWhenNeeded(static_cast<QScrollArea*>(widget));
    setOpacity(widget, opacity);
    widget->setVisible(opacity > 0.001 || widget == _content);
  };
  const bool switching = _switch->state() == QAbstractAnimation::Running;
  stack(_leaving, outgoingOpacity(), outgoingShift());
  stack(_content, switching ? incomingOpacity() : 1.0, switching ? incomingShift() : 0.0);
  if (_leaving) _leaving->raise();
  _content->raise();
}

void ToonPanelLayer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  followHeight(false);
  place();
}

}  // namespace ostrel::ui
