// The cartoon screen's layers: the blurred poster behind a wide window, the
// clip stage, the fade under the clip, the scrim under the status bar, the
// gags, and the slides or the panel; the panel's content per step.
#include <QEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <cmath>

#include "ui/checkup/checkup_controller.h"
#include "ui/client_flags/client_flags_center.h"
#include "ui/foundation/assets.h"
#include "ui/foundation/frames.h"
#include "ui/foundation/platform_look.h"
#include "ui/foundation/time_source.h"
#include "ui/l10n/app_localizations.h"
#include "ui/onboarding_toon/onboarding_network_line.h"
#include "ui/onboarding_toon/toon_acorn.h"
#include "ui/onboarding_toon/toon_bubble.h"
#include "ui/onboarding_toon/toon_clip_stage.h"
#include "ui/onboarding_toon/toon_confetti.h"
#include "ui/onboarding_toon/toon_connecting_panel.h"
#include "ui/onboarding_toon/toon_consent_panel.h"
#include "ui/onboarding_toon/toon_from_panel.h"
#include "ui/onboarding_toon/toon_net_line.h"
#include "ui/onboarding_toon/toon_onboarding_model.h"
#include "ui/onboarding_toon/toon_onboarding_screen.h"
#include "ui/onboarding_toon/toon_panel_hosts.h"
#include "ui/onboarding_toon/toon_panel_layer.h"
#include "ui/onboarding_toon/toon_poof.h"
#include "ui/onboarding_toon/toon_protected_panel.h"
#include "ui/onboarding_toon/toon_shield_dome.h"
#include "ui/onboarding_toon/toon_slide_gags.h"
#include "ui/onboarding_toon/toon_slide_layer.h"
#include "ui/onboarding_toon/toon_slides.h"

namespace ostrel::ui {

using S = OnboardingToonStep;

namespace {

// A layer that paints and takes no input.
class Painted final : public QWidget {
 public:
  Painted(std::function<void(QPainter&, const QRect&)> paint, QWidget* parent)
      : QWidget(parent), _paint(std::move(paint)) {
    // Presses pass through to the clip stage or content underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The paint function gets the widget's whole rect, so one class serves backdrop, fade and
    // scrim.
    _paint(painter, rect());
  }

 private:
  std::function<void(QPainter&, const QRect&)> _paint;
};

// A picture of a layer that has gone, painted at an opacity and a shift.
class Cover final : public QWidget {
 public:
  Cover(QPixmap picture, QWidget* parent) : QWidget(parent), _picture(std::move(picture)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  // Written by the animation callbacks, followed by update(): opacity from 0 to 1, shift in pixels
  // downward.
  double opacity = 1;
  double shift = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setOpacity(opacity);
    // A positive shift draws the picture lower, which is how leaving content drops.
    painter.drawPixmap(QPointF(0, shift), _picture);
  }

 private:
  QPixmap _picture;
};

// The poster of the clip, much shrunk and grown back (a strong blur), dimmed.
QPixmap blurredPoster(ToonClip clip, bool dark, QSize size) {
  const QPixmap picture(assetPath(poster(clip, dark)));
  // A missing poster or an empty size gives an empty pixmap.
  if (picture.isNull() || size.isEmpty()) return {};
  // Shrinks each side to 1/24, at least 1 pixel: a 1920 × 1080 poster becomes 80 × 45, and smooth
  // scaling back up turns that into a strong blur.
  const QPixmap small = picture.scaled(std::max(1, picture.width() / 24), std::max(1, picture.height() / 24),
                                       Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QPixmap out(size);
  out.fill(Qt::black);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Fills the area keeping the aspect ratio, centred with the overflow cut; e.g. a 16:9 poster on
  // 1000 × 1000 becomes about 1778 × 1000, drawn 389 px left of the edge.
  const QSizeF covered = QSizeF(picture.size()).scaled(QSizeF(size), Qt::KeepAspectRatioByExpanding);
  painter.drawPixmap(QRectF(QPointF((size.width() - covered.width()) / 2, (size.height() - covered.height()) / 2),
                            covered),
                     small, small.rect());
  // Dims harder in the dark theme: alpha 140 against 90 out of 255.
  painter.fillRect(out.rect(), QColor(0, 0, 0, dark ? 140 : 90));
  return out;
}

}  // namespace

ToonPalette ToonOnboardingScreen::palette() const { return ToonPalette::of(this); }

// On slides the room measured from the slide texts is added; panels, or a model without a flow,
// use the plain metrics.
ToonMetrics ToonOnboardingScreen::metrics() const {
  const ToonMetrics m = ToonMetrics::of(this, QSizeF(size()));
  if (!isSlide(step())) return m;
  const OnboardingFlowToon* flow = _in.model->flow();
  if (flow == nullptr) return m;
  return m.withSlideRoom(_slideRoom.measure(texts(), flow->slideList(), m, layoutDirection()));
}

void ToonOnboardingScreen::buildLayers() {
  _backdrop = new Painted(
      [this](QPainter& painter, const QRect& area) {
        // The blurred picture is cached and remade only when the area's size or the step's clip
        // changes.
        if (_backdropPicture.size() != area.size() || _backdropClip != clipFor(step())) {
          _backdropClip = clipFor(step());
          _backdropPicture = blurredPoster(_backdropClip, palette().dark(), area.size());
        }
        painter.drawPixmap(0, 0, _backdropPicture);
      },
      this);
  _backdrop->setObjectName(QStringLiteral("toon-backdrop"));
  _column = new QWidget(this);
  _column->setObjectName(QStringLiteral("toon-column"));
  // Fills with the Window colour, which layOut sets to the page colour.
  _column->setAutoFillBackground(true);
  // The column follows the reading direction so that the panels and slides do;
  // the clip and the gags keep theirs (pictures are not mirrored).

  ToonClipStageInputs clip;
  clip.clip = clipFor(step());
  clip.upcoming = upcoming();
  clip.dark = palette().dark();
  clip.reducedMotion = reduceMotion();
  // The stage lives in the column; the event filter lets taps on it reach eventFilter.
  _clipStage = new ToonClipStage(clip, _time, _deps.loops, _column);
  _clipStage->setObjectName(QStringLiteral("toon-clip"));
  _clipStage->installEventFilter(this);

  _fade = new Painted(
      [this](QPainter& painter, const QRect& area) {
        const ToonMetrics m = metrics();
        const QColor page = palette().page();
        QColor clear = page;
        clear.setAlpha(0);
        // The fade starts 100 k above the shown clip bottom and ramps over 61 k from clear to
        // page, then stays solid; with k = 1 and a 400 clip, clear at 300, page from 361.
        const double top = std::max(0.0, _clipHeightShown - 100 * m.k());
        const double ramp = 61 * m.k();
        QLinearGradient gradient(0, top, 0, top + ramp);
        gradient.setColorAt(0, clear);
        gradient.setColorAt(1, page);
        painter.fillRect(QRectF(0, top, area.width(), ramp), gradient);
        painter.fillRect(QRectF(0, top + ramp, area.width(), area.height() - top - ramp), page);
      },
      _column);
  _fade->setObjectName(QStringLiteral("toon-fade"));
  _scrim = new Painted(
      [this](QPainter& painter, const QRect& area) {
        // Half-opaque page at the top fading to clear at the bottom.
        QColor half = palette().page();
        half.setAlphaF(0.5);
        QColor clear = half;
        clear.setAlpha(0);
        QLinearGradient gradient(0, 0, 0, area.height());
        gradient.setColorAt(0, half);
        gradient.setColorAt(1, clear);
        painter.fillRect(area, gradient);
      },
      _column);
  _scrim->setObjectName(QStringLiteral("toon-scrim"));
  _gags = new QWidget(_column);
  _gags->setObjectName(QStringLiteral("toon-gags"));
  _gags->setAttribute(Qt::WA_TransparentForMouseEvents);
  _gags->setLayoutDirection(Qt::LeftToRight);

  // Runs from 0 to 1 to cross-fade from the picture of the old content to the new content.
  _contentSwitch = new QVariantAnimation(this);
  _contentSwitch->setStartValue(0.0);
  _contentSwitch->setEndValue(1.0);
  connect(_contentSwitch, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    const double t = value.toDouble();
    auto* cover = static_cast<Cover*>(_contentCover);
    if (cover != nullptr) {
      // The cover fades on OutQuad; a panel's cover also slides down by a quarter of its height
      // unless motion is reduced.
      cover->opacity = 1.0 - QEasingCurve(QEasingCurve::OutQuad).valueForProgress(t);
      if (_coverIsPanel && !reduceMotion()) cover->shift = cover->height() * 0.25 * t;
      cover->update();
    }
    // New panels rise from a quarter of the column height below into place on OutCubic; with an
    // 800 column they start 200 lower and at t = 0.5 sit 25 lower. Slides do not shift.
    _contentShift = _panels != nullptr && !reduceMotion()
                        ? (1.0 - QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t)) * _column->height() * 0.25
                        : 0.0;
    layOut();
    // At the end the cover is released; deleteLater lets the current callback finish first.
    if (t >= 1.0 && _contentCover != nullptr) {
      _contentCover->deleteLater();
      _contentCover = nullptr;
    }
  });
  // Builds the first content and gags right away with the layers.
  syncContent();
  syncGags();
}

void ToonOnboardingScreen::resizeEvent(QResizeEvent* event) {
  ToonScreenView::resizeEvent(event);
  // New metrics: the content is made anew for them.
  if (_slides != nullptr || _panels != nullptr) {
    delete _slides;
    delete _panels;
    _slides = nullptr;
    _panels = nullptr;
    _panelSignature.clear();
  }
  rebuild();
}

bool ToonOnboardingScreen::eventFilter(QObject* watched, QEvent* event) {
  // Presses on the clip or slides that fall above the clip height go to _tapped in column
  // coordinates; the event is still passed on to the base filter.
  if (event->type() == QEvent::MouseButtonPress && (watched == _clipStage || watched == _slides)) {
    auto* press = static_cast<QMouseEvent*>(event);
    const QPointF inColumn = static_cast<QWidget*>(watched)->mapTo(_column, press->position().toPoint());
    if (inColumn.y() < metrics().clipHeight()) _tapped(inColumn);
  }
  return ToonScreenView::eventFilter(watched, event);
}

void ToonOnboardingScreen::layOut() {
  const ToonMetrics m = metrics();
  const double w = m.designWidth();
  // Wide when the design width is over 1 px narrower than the window; only then does the blurred
  // backdrop show at the sides.
  const bool wide = w < width() - 1;
  _backdrop->setVisible(wide);
  _backdrop->setGeometry(rect());
  // The column is the design width, centred, and the full height.
  const QRect column(static_cast<int>(std::round((width() - w) / 2)), 0, static_cast<int>(std::round(w)), height());
  _column->setGeometry(column);
  QPalette pagePalette = _column->palette();
  pagePalette.setColor(QPalette::Window, palette().page());
  _column->setPalette(pagePalette);
  const QRect inner(0, 0, column.width(), column.height());
  // followClipHeight may start an animation; placeClip uses the height shown now.
  followClipHeight(m.clipHeight());
  placeClip();
  _fade->setGeometry(inner);
  _gags->setGeometry(inner);
  QWidget* content = _slides != nullptr ? static_cast<QWidget*>(_slides) : _panels;
  // The content sits lower by the switch's current shift.
  if (content != nullptr) content->setGeometry(inner.translated(0, static_cast<int>(_contentShift)));
  if (_contentCover != nullptr) _contentCover->setGeometry(inner);
  // Bottom to top: the gags pass behind the panels and the slide texts.
  _clipStage->raise();
  _fade->raise();
  _scrim->raise();
  _gags->raise();
  if (content != nullptr) content->raise();
  if (_contentCover != nullptr) _contentCover->raise();
}

void ToonOnboardingScreen::rebuild() {
  // Built once it has a size (and so a place under the texts' scope).
  if (!_column || !placed()) return;
  syncClip();
  syncContent();
  layOut();
  syncGags();
  // The post-frame callback checks _alive through a weak pointer, so it does nothing if the screen
  // is gone.
  std::weak_ptr<bool> alive = _alive;
  _deps.frames->addPostFrameCallback([this, alive] {
    const auto still = alive.lock();
    // The card's top is read after the frame, once the new layout has settled.
    if (still && *still) _measurePanel();
  });
}

void ToonOnboardingScreen::syncClip() {
  ToonClipStageInputs clip;
  clip.clip = clipFor(step());
  clip.upcoming = upcoming();
  clip.dark = palette().dark();
  clip.reducedMotion = reduceMotion();
  // The clip stage is told to stop once the screen is leaving.
  clip.active = !_leaving;
  _clipStage->setInputs(clip);
  _clipStage->setAccessibleName(clipLabel());
  _backdrop->update();
}

void ToonOnboardingScreen::switchContent(bool toSlides) {
  // The content of the other kind is the one being replaced.
  QWidget* old = toSlides ? static_cast<QWidget*>(_panels) : _slides;
  // A cross-fade only happens when the old content is visible and the screen has started;
  // otherwise the swap is instant.
  if (old != nullptr && old->isVisible() && _started) {
    // A cover still fading from an earlier switch is dropped.
    delete _contentCover;
    auto* cover = new Cover(old->grab(), _column);
    cover->setObjectName(QStringLiteral("toon-content-leaving"));
    cover->show();
    _contentCover = cover;
    _coverIsPanel = !toSlides;
    _contentSwitch->stop();
    _contentSwitch->setDuration(reduceMotion() ? 300 : 360);
    // The shift is set before start so layouts run before the first value are already offset.
    _contentShift = !toSlides && !reduceMotion() ? _column->height() * 0.25 : 0.0;
    _contentSwitch->start();
  }
  if (old != nullptr) {
    // It may be in the middle of its own button's click (the last slide's next).
    old->setParent(nullptr);
    old->deleteLater();
  }
  // Only the pointer of the replaced kind is cleared; syncContent builds the new one.
  if (toSlides) {
    _panels = nullptr;
    _panelSignature.clear();
  } else {
    _slides = nullptr;
  }
}

void ToonOnboardingScreen::switchSlide(S now, S previous) {
  if (_slides != nullptr) _slides->setStep(now, previous);
}

void ToonOnboardingScreen::syncContent() {
  if (!placed()) return;
  const S now = step();
  const ToonPalette p = palette();
  const ToonMetrics m = metrics();
  // The slide layer is made once and then follows the steps through switchSlide; panels are not
  // touched on slide steps.
  if (isSlide(now)) {
    if (_slides == nullptr) {
      switchContent(true);
      const OnboardingFlowToon* flow = _in.model->flow();
      ToonSlideLayer::Spec spec{.palette = p,
                                .metrics = m,
                                .slides = flow != nullptr ? flow->slideList() : QList<S>{},
                                .step = now,
                                .onNext = [this] { _in.model->send(ToonNext{}); }};
      _slides = new ToonSlideLayer(texts(), spec, _time, _column);
      _slides->setObjectName(QStringLiteral("toon-slides"));
      _slides->installEventFilter(this);
      // The slide text phase decides the bubble, so the gags resync on each change.
      connect(_slides, &ToonSlideLayer::textPhaseChanged, this, [this] { syncGags(); });
      _slides->show();
    }
    return;
  }
  if (_panels == nullptr) {
    switchContent(false);
    // The first panel comes with the layer, without a cross-fade.
    _panelSignature = panelSignature(now);
    // The first panel gets its content at construction, with the signature stored beside it.
    _panels = new ToonPanelLayer({.palette = p, .metrics = m}, toonPanelId(now), panelContent(now, nullptr), _column);
    _panels->setObjectName(QStringLiteral("toon-panel"));
    _panels->setBackdrop(_clipStage);
    // While the panel's height animates, the card top is measured on each step so the bubble
    // follows it.
    connect(_panels->heightAnimation(), &QVariantAnimation::valueChanged, this, [this] { _measurePanel(); });
    _panels->show();
  } else {
    _panels->setSpec({.palette = p, .metrics = m});
  }
  updatePanel();
}

// What each panel shows beyond its step; a change makes it anew (without a fade).
QString ToonOnboardingScreen::panelSignature(S now) const {
  const ClientFlags& flags = _deps.flags->current();
  const auto on = [](bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); };
  switch (now) {
    // A busy flip changes the consent panel's signature, so its content is made anew.
    case S::consent: return QStringLiteral("consent:") + on(_busy);
    case S::from:
      // The network line's text too: a new finding lays the panel out anew
      // (the line's own cross-fade cannot grow the panel's layout).
      return QStringLiteral("from:") + on(_busy) + currentCountry() + on(flags.onboardingCountry) +
             on(flags.onboardingSniff) + on(_deps.loggedIn()) + netLineText();
    case S::signIn: return QStringLiteral("signIn");
    case S::connect: return QStringLiteral("connect");
    case S::connecting: return QStringLiteral("connecting");
    case S::email: return QStringLiteral("email");
    default: return QStringLiteral("protected");
  }
}

QString ToonOnboardingScreen::netLineText() const {
  const CheckupController& checkup = *_deps.checkup;
  const OnboardingNetworkLine line(checkup.running.value(), checkup.summary.value());
  return netText(texts(), line, checkup.summary.value());
}

void ToonOnboardingScreen::updatePanel() {
  if (_panels == nullptr) return;
  const S now = step();
  const QString id = toonPanelId(now);
  const QString signature = panelSignature(now);
  // A new step or signature replaces the content and stores the new signature.
  if (id != _panels->id() || signature != _panelSignature) {
    _panelSignature = signature;
    _panels->setContent(id, panelContent(now, nullptr));
    return;
  }
  // The same panel follows the state in place.
  const ToonPalette p = palette();
  const ToonMetrics m = metrics();
  // qobject_cast on a null body gives null, so nothing matches once the body is gone.
  if (auto* connect = qobject_cast<ToonConnectPanel*>(_panelBody.data())) {
    connect->setSpec({.palette = p, .metrics = m, .failed = _in.model->failed(), .failure = _failure,
                      .prepared = _prepared, .busy = _busy, .onConnect = [this] { _connect(); },
                      .onLater = [this] { _later(); }});
  } else if (auto* connecting = qobject_cast<ToonConnectingPanel*>(_panelBody.data())) {
    connecting->setStage(_stage);
    connecting->setProgress(_progressValue);
  } else if (auto* done = qobject_cast<ToonProtectedPanel*>(_panelBody.data())) {
    // Reduced motion is passed as celebrating so the badge is shown whole.
    done->setCelebrating(_celebrating || reduceMotion());
  }
}

// Builds the body for a step; _panelBody records it so updatePanel can update it in place.
QWidget* ToonOnboardingScreen::panelContent(S now, QWidget* parent) {
  const ToonPalette p = palette();
  const ToonMetrics m = metrics();
  const AppLocalizations& t = texts();
  QWidget* body = nullptr;
  switch (now) {
    case S::consent:
      body = new ToonConsentPanel(t,
                                  {.palette = p, .metrics = m, .busy = _busy,
                                   .onAccept = [this] { runSwallowing(_accept()); },
                                   .onMore = [this] { runSwallowing(_openConsentDetails()); }},
                                  parent);
      break;
    case S::from: {
      const ClientFlags& flags = _deps.flags->current();
      ToonNetLine* line = nullptr;
      // The network line is built only when the sniff flag is on; otherwise the panel gets null.
      if (flags.onboardingSniff) {
        const CheckupController& checkup = *_deps.checkup;
        const OnboardingNetworkLine found(checkup.running.value(), checkup.summary.value());
        line = new ToonNetLine(found, netText(t, found, checkup.summary.value()), p, m.textScale(), _time);
      }
      body = new ToonFromPanel(t,
                               {.palette = p, .metrics = m, .askCountry = flags.onboardingCountry,
                                .networkLine = line, .country = currentCountry(), .signedIn = _deps.loggedIn(),
                                .busy = _busy, .onPick = [this] { runSwallowing(_pickCountry()); },
                                .onContinue = [this] { runSwallowing(_countryChosen()); }},
                               parent);
      break;
    }
    case S::signIn:
      body = toonSignInPanel(t, p, m, _in.signInPanel, parent);
      break;
    case S::connect:
      body = new ToonConnectPanel(t,
                                  {.palette = p, .metrics = m, .failed = _in.model->failed(), .failure = _failure,
                                   .prepared = _prepared, .busy = _busy, .onConnect = [this] { _connect(); },
                                   .onLater = [this] { _later(); }},
                                  parent);
      break;
    case S::connecting:
      body = new ToonConnectingPanel(
          t, {.palette = p, .metrics = m, .stage = _stage, .progress = _progressValue, .onLater = [this] { _later(); }},
          parent);
      break;
    case S::email:
      body = toonEmailPanelHost(p, m, [this] { _leave(ToonEmailDone{}); }, _in.model, _emailBack.get(), parent);
      break;
    default:
      body = new ToonProtectedPanel(t,
                                    {.palette = p, .metrics = m, .celebrating = _celebrating || reduceMotion(),
                                     .onFinish = [this, now] {
                                       if (now == S::protected_) _finish();
                                     }},
                                    parent);
      break;
  }
  _panelBody = body;
  return body;
}

QPointF ToonOnboardingScreen::acornSpot(QSizeF clipSize, double k) {
  const QRectF f = videoFrame(ToonClip::shieldUp, clipSize);
  // The acorn spot is a fixed fraction of the shieldUp frame, 58.6% across and 59% down, moved 22
  // k left and 30 k up.
  return {f.left() + 0.586 * f.width() - 22 * k, f.top() + 0.59 * f.height() - 30 * k};
}

void ToonOnboardingScreen::syncGags() {
  if (_gags == nullptr || !placed()) return;
  const ToonMetrics m = metrics();
  const double k = m.k();
  const bool reduced = reduceMotion();
  const S now = step();
  const QSizeF clipSize = m.clipSize();
  // 1 The acorn, once per entry to the first slide.
  const QString acornKey = QStringLiteral("toon-acorn-%1").arg(_acornCount);
  // The key carries _acornCount, so a new count replaces the acorn and it plays again on each
  // entry to the first slide.
  const bool wantAcorn = now == S::slideVpn && !reduced && _acornCount > 0;
  // The check below relies on _acorn reading null once its widget is deleted.
  if (_acorn && (!wantAcorn || _acorn->objectName() != acornKey)) delete _acorn.data();
  if (wantAcorn && !_acorn) {
    auto* acorn = new ToonAcorn(k, _gags);
    acorn->setObjectName(acornKey);
    acorn->placeAt(acornSpot(clipSize, k));
    acorn->show();
    _acorn = acorn;
  }
  // 2 The dome while connecting.
  syncDome();
  // 3 The bubble, unless leaving.
  std::optional<ToonBubbleChoice> bubble;
  if (!_leaving) {
    ToonBubbleInputs inputs;
    inputs.step = now;
    inputs.shownSlide = _slides != nullptr ? _slides->shownSlide() : std::nullopt;
    inputs.phase = _slides != nullptr ? _slides->textPhase() : ToonTextPhase::shown;
    inputs.dark = palette().dark();
    inputs.metrics = m;
    inputs.panelTop = _panelTop;
    inputs.reducedMotion = reduced;
    inputs.direction = layoutDirection();
    bubble = toonBubbleFor(texts(), inputs);
  }
  // A new key makes a new bubble; the same key only updates its params and geometry.
  if (_bubble && (!bubble || _bubble->objectName() != bubble->key)) delete _bubble.data();
  if (bubble) {
    if (!_bubble) {
      auto* view = new ToonBubble(bubble->params, _time, _gags);
      view->setObjectName(bubble->key);
      view->setGeometry(_gags->rect());
      view->show();
      _bubble = view;
    } else {
      static_cast<ToonBubble*>(_bubble.data())->setParams(bubble->params);
      _bubble->setGeometry(_gags->rect());
    }
  }
  // 4 The poofs.
  QList<quint64> live;
  for (const ToonPoofEntry& entry : _poofs->poofs()) live << entry.key;
  // Views whose key left the list are deleted; existing ones are left alone so their animations
  // run on.
  for (auto it = _poofViews.begin(); it != _poofViews.end();) {
    if (live.contains(it.key())) {
      ++it;
    } else {
      delete it.value().data();
      it = _poofViews.erase(it);
    }
  }
  for (const ToonPoofEntry& entry : _poofs->poofs()) {
    if (_poofViews.contains(entry.key)) continue;
    // New entries get a poof scaled by k, placed at its entry's position.
    auto* poof = new ToonPoof(entry.image, texts().v3OnbPoof(), k, reduced, _time, _gags);
    poof->setObjectName(QStringLiteral("toon-poof-%1").arg(entry.key));
    poof->placeAt(ToonPoofList::topLeft(entry.localPosition, k));
    poof->show();
    _poofViews.insert(entry.key, poof);
  }
  // 5 The confetti while celebrating.
  if (_celebrating && !_confetti) {
    auto* confetti = new ToonConfetti(k, _gags);
    confetti->setObjectName(QStringLiteral("toon-confetti"));
    // The confetti covers the design width from 200 k down to the screen's height.
    confetti->setGeometry(0, static_cast<int>(std::round(200 * k)), static_cast<int>(std::round(m.designWidth())),
                          height());
    confetti->show();
    _confetti = confetti;
  } else if (!_celebrating && _confetti) {
    delete _confetti.data();
  }
}

void ToonOnboardingScreen::syncDome() {
  if (_gags == nullptr || !placed()) return;
  const QSizeF clipSize = metrics().clipSize();
  const bool reduced = reduceMotion();
  // The dome is made once and then fed new inputs; stage 2, the connected look, is passed as its
  // own flag.
  if (domeVisible()) {
    const QRectF frame = videoFrame(ToonClip::shieldUp, clipSize);
    if (!_dome) {
      auto* dome = new ToonShieldDome(frame, _progressValue, _stage == 2, reduced, _gags);
      dome->setObjectName(QStringLiteral("toon-dome"));
      dome->show();
      _dome = dome;
    } else {
      static_cast<ToonShieldDome*>(_dome.data())->setInputs(frame, _progressValue, _stage == 2, reduced);
    }
    _dome->setGeometry(0, 0, static_cast<int>(std::round(clipSize.width())), static_cast<int>(std::round(clipSize.height())));
  } else if (_dome) {
    delete _dome.data();
  }
}

void ToonOnboardingScreen::_measurePanel() {
  if (!shown()) return;
  // Infinity stands for no visible card.
  double top = std::numeric_limits<double>::infinity();
  QWidget* card = _panels != nullptr ? _panels->card() : nullptr;
  if (card != nullptr && card->isVisible()) top = card->mapTo(this, QPoint(0, 0)).y();
  // inf minus inf is NaN, which fails the 0.5 test, so two infinities are checked apart; otherwise
  // a move of 0.5 px or less is ignored.
  const bool bothInfinite = std::isinf(top) && std::isinf(_panelTop);
  if (bothInfinite || std::abs(top - _panelTop) <= 0.5) return;
  _panelTop = top;
  syncGags();
}

void ToonOnboardingScreen::startLeavingLook() {
  QWidget* content = _slides != nullptr ? static_cast<QWidget*>(_slides) : _panels;
  // Runs once; a second call while leaving does nothing.
  if (content == nullptr || _leaveLook != nullptr) return;
  const bool reduced = reduceMotion();
  _leaveLook = new QVariantAnimation(this);
  _leaveLook->setStartValue(0.0);
  _leaveLook->setEndValue(1.0);
  _leaveLook->setDuration(reduced ? 200 : 380);
  _leaveLook->setEasingCurve(QEasingCurve::InQuad);
  // The live content is hidden and its picture fades while dropping by 45% of its height (no drop
  // with reduced motion).
  auto* cover = new Cover(content->grab(), _column);
  cover->setObjectName(QStringLiteral("toon-content-leaving"));
  cover->show();
  content->hide();
  const double drop = reduced ? 0.0 : 0.45 * content->height();
  connect(_leaveLook, &QVariantAnimation::valueChanged, cover, [cover, drop](const QVariant& value) {
    const double t = value.toDouble();
    cover->opacity = 1.0 - t;
    cover->shift = drop * t;
    cover->update();
  });
  // The switch is stopped so its callback no longer changes the new cover's opacity and shift.
  delete _contentCover;
  _contentCover = cover;
  _contentSwitch->stop();
  _leaveLook->start();
  layOut();
}

void ToonOnboardingScreen::runSwallowing(QCoro::Task<void> task) {
  // The wrapping coroutine awaits the task and catches any exception, so an action's failure does
  // not leave this call.
  [](QCoro::Task<void> running) -> QCoro::Task<void> {
    try {
      co_await running;
    } catch (...) {
      // A failed action leaves the panel as it was; nothing is shown.
    }
  }(std::move(task));
}

}  // namespace ostrel::ui
