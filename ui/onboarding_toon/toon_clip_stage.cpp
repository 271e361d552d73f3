/*
 * Keeps one ToonClipLayer per known clip, each a poster view with an optional video view above it,
 * and one ToonLoop per video asset. setInputs routes each change to _update. _update works out the
 * wanted clips, makes and prepares missing loops, marks the current clip shown and topmost, and
 * calls rebuild to bring the layers in line. On a clip switch the old layers stay shown under the
 * new one until the tidy timer fires. tidy then pauses and drops the loops and layers that are
 * neither current nor upcoming. Layers hold raw loop pointers, so a loop is taken off its layers
 * before it is disposed.
 */
#include "ui/onboarding_toon/toon_clip_stage.h"

#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>

#include "ui/foundation/app_lifecycle.h"
#include "ui/foundation/assets.h"
#include "ui/theme/toon_curves.h"

namespace ostrel::ui {

namespace {

// The poster, stretched to the layer, at the layer's opacity.
class PosterView final : public QWidget {
 public:
  // Mouse-transparent, like every view here, so input passes to whatever lies under the stage.
  PosterView(ToonClipLayer* layer) : QWidget(layer), _layer(layer) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // Paints nothing while the poster is null, such as for an empty asset path, or while the layer
    // is faded out.
    if (_layer->poster().isNull() || _layer->opacity() <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(_layer->opacity());
    painter.drawPixmap(rect(), _layer->poster());
  }

 private:
  ToonClipLayer* _layer;
};

}  // namespace

// The loop's latest frame, stretched to the layer, faded in over 150 ms once
// the loop is ready.
class ToonClipLayer::VideoView final : public QWidget {
 public:
  // Two opacities multiply in paintEvent: the layer's cross-fade and this view's own fade-in. The
  // video therefore fades out with its layer.
  VideoView(ToonClipLayer* layer, ToonLoop* loop) : QWidget(layer), _layer(layer), _fade(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _fade->setDuration(kToonVideoFadeMs);
    connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
      _opacity = value.toDouble();
      QWidget::update();
    });
    attach(loop);
  }

  void attach(ToonLoop* loop) {
    if (loop == _loop) return;
    // Drops the old loop's frame connection so its frames no longer repaint this view.
    if (_loop != nullptr) disconnect(_loop, nullptr, this, nullptr);
    _loop = loop;
    _fade->stop();
    // Starts at the loop's ready value without animating, so an already ready loop shows at once.
    _opacity = loop->ready().value() ? 1 : 0;  // a new view starts where it is
    // A new frame only schedules a repaint; paintEvent pulls the latest frame from the loop.
    connect(loop, &ToonLoop::frameChanged, this, [this] { QWidget::update(); });
    QWidget::update();
  }

  // Follows the loop's ready value.
  void follow() {
    const double target = _loop->ready().value() ? 1 : 0;
    // Compares against the fade's target while it runs, else against the current opacity. Repeated
    // calls with an unchanged ready value therefore neither restart nor stop a fade.
    if ((_fade->state() == QAbstractAnimation::Running ? _fade->endValue().toDouble() : _opacity) == target) return;
    _fade->stop();
    _fade->setStartValue(_opacity);
    _fade->setEndValue(target);
    _fade->start();
  }

  double opacity() const { return _opacity; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const QImage frame = _loop != nullptr ? _loop->frame() : QImage();
    const double opacity = _layer->opacity() * _opacity;
    if (frame.isNull() || opacity <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(opacity);
    painter.drawImage(rect(), frame);
  }

 private:
  ToonClipLayer* _layer;
  ToonLoop* _loop = nullptr;
  QVariantAnimation* _fade;
  double _opacity = 0;
};

// A layer made shown starts fully opaque with no fade, as on the stage's first build.
ToonClipLayer::ToonClipLayer(ToonClip clip, bool shown, QWidget* parent)
    : QWidget(parent), _clip(clip), _shown(shown), _opacity(shown ? 1 : 0), _fade(new QVariantAnimation(this)) {
  setObjectName("toon-layer-" + stem(clip));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  _fade->setEasingCurve(toonCurves::easeInOut());
  connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _opacity = value.toDouble();
    QWidget::update();
  });
  _posterView = new PosterView(this);
  _posterView->setObjectName("toon-poster-" + stem(clip));
}

void ToonClipLayer::setShown(bool shown, int durationMs) {
  // An unchanged state leaves a running fade alone.
  if (shown == _shown) return;
  _shown = shown;
  _fade->stop();
  _fade->setDuration(durationMs);
  // Starting from the current opacity lets a reversal mid-fade continue from where it is rather
  // than jump.
  _fade->setStartValue(_opacity);
  _fade->setEndValue(shown ? 1.0 : 0.0);
  _fade->start();
}

void ToonClipLayer::setPoster(const QString& asset) {
  // rebuild calls this on every pass, so an unchanged asset is not reloaded.
  if (asset == _posterAsset) return;
  _posterAsset = asset;
  const QString path = assetPath(asset);
  _poster = path.isEmpty() ? QPixmap() : QPixmap(path);
  _posterView->update();
}

void ToonClipLayer::setLoop(ToonLoop* loop) {
  _loop = loop;
  // Null deletes the video view; the next non-null loop gets a fresh view starting at that loop's
  // ready value.
  if (loop == nullptr) {
    delete _videoView;
    _videoView = nullptr;
    return;
  }
  if (_videoView == nullptr) {
    _videoView = new VideoView(this, loop);
    _videoView->setObjectName("toon-video-" + stem(_clip));
    _videoView->setGeometry(rect());
    _videoView->show();
  } else {
    _videoView->attach(loop);
  }
  // rebuild calls this after every ready or failed signal, which is how the video fades toward the
  // loop's ready state.
  _videoView->follow();
}

void ToonClipLayer::resizeEvent(QResizeEvent*) {
  _posterView->setGeometry(rect());
  if (_videoView != nullptr) _videoView->setGeometry(rect());
}

ToonClipStage::ToonClipStage(ToonClipStageInputs inputs, TimeSource& time, ToonLoopFactory loops, QWidget* parent)
    : QWidget(parent), _inputs(std::move(inputs)), _time(time), _makeLoop(std::move(loops)), _tidyTimer(time.createTimer()) {
  setObjectName("toon-clip-stage");
  // Right to left or not, the picture is the picture.
  setLayoutDirection(Qt::LeftToRight);
  // An empty factory falls back to real video players.
  if (!_makeLoop) {
    _makeLoop = [](const QString& asset) { return std::make_unique<VideoPlayerToonLoop>(asset); };
  }
  connect(_tidyTimer.get(), &Timer::timeout, this, [this] {
    // A firing left over from a clip that is no longer current does nothing.
    if (_inputs.clip != _tidyClip) return;
    tidy(_leaving);
    rebuild();
  });
  // Only the resumed state counts as active; syncPlayback then plays or pauses the current loop.
  AppLifecycle::state().listen(this, [this](AppLifecycleState state) {
    _applicationActive = state == AppLifecycleState::resumed;
    syncPlayback();
  });
  // The first build is not a switch, so only the current clip is shown, at full opacity.
  _update(false);
}

ToonClipStage::~ToonClipStage() {
  // The listener and the timer go first so neither calls back into a stage being torn down.
  disconnect(&AppLifecycle::state(), nullptr, this, nullptr);
  _tidyTimer->stop();
  // The layers go first: they point at the loops.
  for (ToonClipLayer* layer : std::as_const(_layers)) layer->setLoop(nullptr);
  disposeLoops();
}

void ToonClipStage::setInputs(ToonClipStageInputs inputs) {
  const ToonClipStageInputs old = std::exchange(_inputs, std::move(inputs));
  // A dark or reduced-motion change throws every loop away and rebuilds without a cross-fade.
  if (old.dark != _inputs.dark || old.reducedMotion != _inputs.reducedMotion) {
    // The next assets are the other variant, or none.
    for (ToonClipLayer* layer : std::as_const(_layers)) layer->setLoop(nullptr);
    disposeLoops();
    _update(false);
  } else if (old.clip == _inputs.clip && old.upcoming != _inputs.upcoming) {
    _update(false, true);
  } else if (old.clip != _inputs.clip) {
    // When the clip and upcoming both change, this cross-fade branch wins.
    _update(true);
  }
  // A change of active alone touches nothing but playback.
  if (old.active != _inputs.active) syncPlayback();
}

ToonLoop* ToonClipStage::loopOf(ToonClip clip) const {
  // Keyed by the asset for the current dark flag.
  const auto found = _loops.find(video(clip, _inputs.dark));
  return found == _loops.end() ? nullptr : found->second.get();
}

QList<ToonClipLayer*> ToonClipStage::layersInOrder() const {
  QList<ToonClipLayer*> layers;
  for (QObject* child : children()) {
    if (auto* layer = qobject_cast<ToonClipLayer*>(child); layer != nullptr) layers.append(layer);
  }
  return layers;  // children() lists them bottom to top
}

bool ToonClipStage::tidyPending() const { return _tidyTimer->isActive(); }

void ToonClipStage::_update(bool switching, bool keepShown) {
  const ToonClip clip = _inputs.clip;
  // 1
  QList<ToonClip> wanted{clip};
  // The current clip first, then upcoming without duplicates, since upcoming may hold the current
  // clip.
  for (ToonClip next : _inputs.upcoming) {
    if (!wanted.contains(next)) wanted.append(next);
  }
  // 2
  if (!_inputs.reducedMotion) {
    // Reduced motion makes no loops at all.
    for (ToonClip next : wanted) {
      const QString asset = video(next, _inputs.dark);
      if (_loops.contains(asset)) continue;
      std::unique_ptr<ToonLoop> made = _makeLoop(asset);
      // A factory may return null, leaving that clip with its poster only.
      if (!made) continue;
      ToonLoop* loop = made.get();
      _loops.emplace(asset, std::move(made));
      // Each ready or failed change reruns rebuild, which fades the video in or takes it off its
      // layer.
      loop->ready().listen(this, [this](bool) { rebuild(); });
      loop->failed().listen(this, [this](bool) { rebuild(); });
      // The listeners are attached before prepare, so a change during prepare still reaches
      // rebuild.
      loop->prepare();
    }
  }
  // 3
  for (ToonClip next : wanted) {
    // Known clips only grow here; tidy is what shrinks them.
    if (!_knownClips.contains(next)) _knownClips.append(next);
  }
  // 4
  _order[clip] = ++_counter;
  // 5
  QList<ToonClip> leaving;
  // The clips shown before this call, less the current one, are what the tidy will fade away.
  for (ToonClip shown : std::as_const(_shown)) {
    if (shown != clip) leaving.append(shown);
  }
  // 6
  syncPlayback();
  // 7
  if (switching) {
    // The old clips stay shown beneath the new one, which gives the cross-fade.
    _shown.insert(clip);
  } else if (!keepShown) {
    // keepShown leaves _shown as it is.
    _shown = {clip};
  }
  // 8: every change of the inputs shows.
  rebuild();
  // 9
  _tidyTimer->stop();
  // Every switch restarts the 800 ms timer, so rapid switches tidy once, 800 ms after the last
  // switch.
  if (switching) {
    _leaving = leaving;
    _tidyClip = clip;
    _tidyTimer->start(std::chrono::milliseconds(kToonTidyMs), true);
  }
  // The timer was just stopped, so a pending cross-fade ends now instead of at its tidy.
  if (keepShown && _inputs.clip == clip) {
    tidy(leaving);
    rebuild();
  }
}

void ToonClipStage::tidy(const QList<ToonClip>& leaving) {
  const ToonClip clip = _inputs.clip;
  // 1
  _shown = {clip};
  // 2
  for (ToonClip gone : leaving) {
    // Leaving loops that are still upcoming survive step 4 paused; the rest are disposed there.
    if (ToonLoop* loop = loopOf(gone); loop != nullptr && gone != clip) loop->pause();
  }
  // 3
  QList<ToonClip> kept;
  for (ToonClip known : std::as_const(_knownClips)) {
    // Only the current and upcoming clips stay known; every caller runs rebuild next, which
    // deletes the other layers.
    if (known == clip || _inputs.upcoming.contains(known)) kept.append(known);
  }
  _knownClips = kept;
  for (auto it = _order.begin(); it != _order.end();) {
    // _order loses the same clips, so it holds only known clips.
    it = _knownClips.contains(it.key()) ? std::next(it) : _order.erase(it);
  }
  // 4
  for (auto it = _loops.begin(); it != _loops.end();) {
    if (keepsLoop(it->first)) {
      ++it;
      continue;
    }
    for (ToonClipLayer* layer : std::as_const(_layers)) {
      // Any layer still holding this loop lets go before dispose.
      if (layer->loop() == it->second.get()) layer->setLoop(nullptr);
    }
    it->second->dispose();
    it = _loops.erase(it);
  }
}

bool ToonClipStage::keepsLoop(const QString& videoAsset) const {
  if (videoAsset == video(_inputs.clip, _inputs.dark)) return true;
  return std::any_of(_inputs.upcoming.begin(), _inputs.upcoming.end(),
                     [&](ToonClip next) { return video(next, _inputs.dark) == videoAsset; });
}

void ToonClipStage::syncPlayback() {
  ToonLoop* loop = loopOf(_inputs.clip);
  if (loop == nullptr) return;
  // The loop plays only while the inputs say active and the application is resumed.
  if (_inputs.active && _applicationActive) {
    loop->play();
  } else {
    loop->pause();
  }
}

void ToonClipStage::disposeLoops() {
  // Each loop is disposed before the map destroys it.
  for (auto& [asset, loop] : _loops) loop->dispose();
  _loops.clear();
}

void ToonClipStage::rebuild() {
  const int fadeMs = _inputs.reducedMotion ? kToonCrossFadeReducedMs : kToonCrossFadeMs;
  for (auto it = _layers.begin(); it != _layers.end();) {
    // Deletes the layers of clips that are no longer known.
    if (_knownClips.contains(it.key())) {
      ++it;
      continue;
    }
    delete it.value();
    it = _layers.erase(it);
  }
  for (ToonClip clip : std::as_const(_knownClips)) {
    ToonClipLayer* layer = _layers.value(clip);
    const bool shown = _shown.contains(clip);
    if (layer == nullptr) {
      // A new layer starts at its shown state without a fade, placed on the clip's frame.
      layer = new ToonClipLayer(clip, shown, this);
      _layers.insert(clip, layer);
      layer->setGeometry(videoFrame(clip, size()).toRect());
      layer->show();
    }
    layer->setPoster(poster(clip, _inputs.dark));
    ToonLoop* loop = _inputs.reducedMotion ? nullptr : loopOf(clip);
    // A failed loop counts as none, which deletes the video view and leaves the poster.
    layer->setLoop(loop != nullptr && !loop->failed().value() ? loop : nullptr);
    layer->setShown(shown, fadeMs);
  }
  QList<ToonClip> bottomUp = _knownClips;
  // Clips without an order sort as −1 and stay below; ties keep first-seen order. Raising in this
  // order leaves the latest current clip on top.
  std::stable_sort(bottomUp.begin(), bottomUp.end(),
                   [this](ToonClip a, ToonClip b) { return _order.value(a, -1) < _order.value(b, -1); });
  for (ToonClip clip : bottomUp) _layers.value(clip)->raise();
}

void ToonClipStage::resizeEvent(QResizeEvent*) {
  for (auto it = _layers.begin(); it != _layers.end(); ++it) {
    // Each layer's own resizeEvent passes the new size to its poster and video views.
    it.value()->setGeometry(videoFrame(it.key(), size()).toRect());
  }
}

}  // namespace ostrel::ui
