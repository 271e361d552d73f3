/*
 * Draws the home scene: the map and tunnel route, a drifting cloud, the two holes, the pet, the
 * peek, a tent with the destination label, and dirt particles, plus a settings chip. setInputs
 * aims SceneTween animations that repaint as they move. paintEvent draws a cached pixmap of map,
 * dots and tunnel, then the moving parts over it through the layout's toOuter transform. Pictures
 * come from the pet picture cache and its decodes ahead, which the constructor starts and the
 * destructor drops.
 */
#include "ui/pet/pet_scene.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "ui/foundation/assets.h"
#include "ui/foundation/flag_font.h"
#include "ui/foundation/icons.h"
#include "ui/pet/pet_pictures.h"
#include "ui/pet/scene_tween.h"

namespace ostrel::ui {

namespace {

constexpr QColor kPage(0xF9, 0xFC, 0xFE);
constexpr QColor kLabelText(0x37, 0x56, 0x6E);
// One cloud crossing lasts 38 s; Cloud repeats it for the scene's lifetime.
constexpr int kCloudPeriodMs = 38000;
const QString kTent = QString::fromUtf8("\u26FA\uFE0F");

QColor withAlpha(QColor colour, double alpha) {
  colour.setAlphaF(alpha);
  return colour;
}

// The round settings button at the top right.
class SettingsChip final : public QAbstractButton {
 public:
  explicit SettingsChip(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(Qt::white, 0.88));
    painter.drawRoundedRect(QRectF(rect()), 18, 18);
    const QRectF icon(width() / 2.0 - 9, height() / 2.0 - 9, 18, 18);
    paintIcon(painter, icon, Icon::settings, kLabelText);
  }
};

}  // namespace

// The cloud's repeating clock: 0..1 over 38 s for as long as the scene lives.
class PetScene::Cloud {
 public:
  // Starts at construction; a loop count of −1 repeats without end.
  explicit Cloud(PetScene& scene) {
    _clock.setStartValue(0.0);
    _clock.setEndValue(1.0);
    _clock.setDuration(kCloudPeriodMs);
    _clock.setLoopCount(-1);
    // The scene is the connection's context, so the handler is disconnected once the scene goes;
    // _t is stored before _cloudMoved so that cloudRect reads the new position.
    QObject::connect(&_clock, &QVariantAnimation::valueChanged, &scene, [this, &scene](const QVariant& v) {
      _t = v.toDouble();
      scene._cloudMoved();
    });
    _clock.start();
  }
  double t() const { return _t; }

 private:
  QVariantAnimation _clock;
  double _t = 0;
};

namespace {
// Scenes constructed and not yet destroyed; dropFirstFrameAheadUnlessShown drops the decodes ahead
// only while this is zero.
int liveScenes = 0;

// What the first paint draws besides the pose and the map.
QStringList firstPaintPictures() { return {kPetCloudPicture, kPetHolePicture, kPetPeekPicture}; }
}  // namespace

PetScene::PetScene(QWidget* parent, DirtRandom random) : QWidget(parent), _dirt(std::move(random)) {
  ++liveScenes;
  // Qt skips clearing the background because paintEvent covers every pixel with the static pixmap,
  // whose base is filled with the page colour.
  setAttribute(Qt::WA_OpaquePaintEvent);
  auto repaint = [this] { update(); };
  // The tweens start at the default frame's values, so the first paint shows it without animating.
  const PetFrame& f = _inputs.frame;
  _petRect = std::make_unique<SceneTween>(petPoseRect(f, 1), repaint);
  _petScale = std::make_unique<SceneTween>(f.scale, repaint);
  _petOpacity = std::make_unique<SceneTween>(f.visible ? 1.0 : 0.0, repaint);
  _homeHole = std::make_unique<SceneTween>(f.inHole ? 0.0 : 1.0, repaint);
  _destinationHole = std::make_unique<SceneTween>(1.0, repaint);
  _peekScale = std::make_unique<SceneTween>(0.7, repaint);
  _peekOpacity = std::make_unique<SceneTween>(0.0, repaint);
  // The first paint's pictures, while the page around the scene is built and
  // laid out (the map once the scene's width is known).
  decodePetPicturesAhead(firstPaintPictures());
  // Taken from a decode ahead when decodeFirstFrameAhead queued this pose, otherwise decoded here;
  // either way it lands in the cache for later frames.
  _petPicture = petPicture(f.image);
  _cloud = std::make_unique<Cloud>(*this);
  _chip = new SettingsChip(this);
  connect(_chip, &QAbstractButton::clicked, this, [this] {
    if (_inputs.onSettings) _inputs.onSettings();
  });
  connect(&_dirt, &DirtParticles::changed, this, repaint);
}

PetScene::~PetScene() {
  --liveScenes;
  // Clears every pending decode, not only this scene's, waiting for one already running.
  dropPetPicturesAhead();
}

void PetScene::decodeFirstFrameAhead(double width) {
  // The default frame's pose goes first, so the single worker decodes it before the cloud, hole
  // and peek.
  decodePetPicturesAhead(QStringList{PetSceneInputs().frame.image} + firstPaintPictures());
  // The world box here depends only on the width: the height passed is 1 and the collapse 0.
  decodePetMapAhead(petSceneLayout(QSizeF(width, 1), 0).world);
}

void PetScene::dropFirstFrameAheadUnlessShown() {
  // While any scene is alive its decodes ahead are left for it; its destructor drops them.
  if (liveScenes == 0) dropPetPicturesAhead();
}

void PetScene::setInputs(PetSceneInputs inputs) {
  const PetFrame& f = inputs.frame;
  // A changed frame restarts the pose tweens with the frame's own duration and curve; opacity and
  // home hole use fixed timings.
  if (!(f == _inputs.frame)) {
    _petRect->animateTo(petPoseRect(f, 1), f.durationMs, f.curve);
    _petScale->animateTo(f.scale, f.durationMs, f.curve);
    _petOpacity->animateTo(f.visible ? 1.0 : 0.0, 150, petCurves::linear());
    _homeHole->animateTo(f.inHole ? 0.0 : 1.0, 300, petCurves::linear());
    // A picture that fails to load leaves the last one in place.
    const QPixmap next = petPicture(f.image);
    if (!next.isNull()) _petPicture = next;
  }
  // The destination and peek tweens are aimed on every call, whether or not the frame changed.
  _destinationHole->animateTo(inputs.arrived ? 0.0 : 1.0, 300, petCurves::linear());
  _peekScale->animateTo(inputs.arrived ? 1.0 : 0.7, 480, petCurves::easeOutBack());
  _peekOpacity->animateTo(inputs.arrived ? 1.0 : 0.0, 300, petCurves::linear());
  _inputs = std::move(inputs);
  update();
}

void PetScene::setTopInset(double inset) {
  _topInset = inset;
  _chip->setGeometry(geometry().settingsChip.toRect());
  update();
}

std::optional<QSizeF> PetScene::laidOutSize() const {
  if (!_laidOut) return std::nullopt;
  return QSizeF(size());
}

void PetScene::burst(QPointF point, int count) { _dirt.burst(point, count); }

PetSceneLayout PetScene::geometry() const { return petSceneLayout(QSizeF(size()), _inputs.collapse, _topInset); }

QRectF PetScene::petRect() const {
  // Tween values are in a 375-wide space, scaled to the widget: at a width of 420 each is
  // multiplied by 1.12.
  const double s = width() / 375.0;
  const QRectF r = _petRect->value().toRectF();
  return {r.x() * s, r.y() * s, r.width() * s, r.height() * s};
}
double PetScene::petScale() const { return _petScale->value().toDouble(); }
double PetScene::petOpacity() const { return _petOpacity->value().toDouble(); }
double PetScene::homeHoleOpacity() const { return _homeHole->value().toDouble(); }
double PetScene::destinationHoleOpacity() const { return _destinationHole->value().toDouble(); }
double PetScene::peekOpacity() const { return _peekOpacity->value().toDouble(); }
double PetScene::cloudClock() const { return _cloud->t(); }

QRectF PetScene::peekRect() const {
  const QRectF box = geometry().destinationBox;
  // The peek scales about a point on the box's vertical centre line, 0.82 of the way down, so at a
  // scale of 0.7 it sits low in the box.
  const QPointF anchor(box.center().x(), box.center().y() + 0.64 * box.height() / 2);
  const double k = _peekScale->value().toDouble();
  return {anchor + (box.topLeft() - anchor) * k, box.size() * k};
}

QRectF PetScene::cloudRect() const {
  const PetSceneLayout l = geometry();
  const QPixmap cloud = petPicture(kPetCloudPicture);
  // At t = 0 the 96-unit cloud starts 120 units left of the world, wholly off it; at t = 1 it ends
  // 120 units past the right edge.
  const double width = 96 * l.s;
  const double height = cloud.isNull() ? width * 0.6 : width * cloud.height() / cloud.width();
  return {-120 * l.s + _cloud->t() * (l.world.width() + 240 * l.s), 188 * l.s, width, height};
}

QFont PetScene::_pixelFont(double px, int weight) const {
  // QFont takes whole pixels only; points keep the half pixel.
  QFont font = this->font();
  // Pixels to points at the screen's logical DPI: 10.5 px at 96 DPI is 7.875 pt.
  font.setPointSizeF(px * 72.0 / logicalDpiY());
  font.setWeight(QFont::Weight(weight));
  return font;
}

QFont PetScene::labelFont() const { return _pixelFont(10.5 * width() / 375.0, 800); }

const PetScene::TentText& PetScene::_tentText(const PetSceneLayout& l) const {
  const QFont base = _pixelFont(13 * l.s, QFont::Normal);
  // Cached by the base font, so the flag font and its metrics are worked out again only when the
  // scale changes the size.
  if (!_tent || _tent->base != base) {
    const QFont font = withFlagFont(base);
    const QFontMetricsF metrics(font, const_cast<PetScene*>(this));
    _tent = TentText{base, font, QSizeF(metrics.horizontalAdvance(kTent), metrics.height())};
  }
  return *_tent;
}

QRectF PetScene::tentRect() const {
  const PetSceneLayout l = geometry();
  const QSizeF size = _tentText(l).size;
  const QRectF box = l.destinationBox;
  return {box.right() - size.width(), box.top() + 46 * l.s, size.width(), size.height()};
}

QRectF PetScene::labelRect() const {
  // An empty label gives an empty rectangle, which the painter takes as nothing to draw.
  if (_inputs.destinationLabel.isEmpty()) return {};
  const PetSceneLayout l = geometry();
  const QFontMetricsF metrics(labelFont(), const_cast<PetScene*>(this));
  const double w = metrics.horizontalAdvance(_inputs.destinationLabel) + 20 * l.s;
  const double h = metrics.height() + 6 * l.s;
  const QRectF box = l.destinationBox;
  // Centred under the box, its bottom 6 units below the box's bottom, with 10 units of padding
  // each side and 3 above and below.
  return {box.center().x() - w / 2, box.bottom() + 6 * l.s - h, w, h};
}

void PetScene::resizeEvent(QResizeEvent* event) {
  // A zero width counts as not laid out: no map is asked for, and laidOutSize reports nothing.
  _laidOut = event->size().width() > 0;
  const PetSceneLayout l = geometry();
  _chip->setGeometry(l.settingsChip.toRect());
  // Scaled on the worker while the rest of the page is laid out and drawn.
  if (_laidOut && _mapSize != l.world) decodePetMapAhead(l.world);
  QWidget::resizeEvent(event);
}

const QPicture& PetScene::_tunnel(QSizeF world) {
  TunnelPainter next;
  next.progress = _inputs.digProgress;
  next.coins = _inputs.streakCoins;
  next.glow = _inputs.arrived;
  // Recorded again on the first call, on a new world size, or when the painter says the new
  // progress, coins or glow need it; _tunnelPaints counts recordings for _staticLayers.
  if (_tunnelPaints == 0 || world != _tunnelSize || next.shouldRepaint(_tunnelPainter)) {
    _tunnelPainter = next;
    _tunnelSize = world;
    _tunnelPicture = QPicture();
    QPainter painter(&_tunnelPicture);
    _tunnelPainter.paintOverDots(painter, world);
    ++_tunnelPaints;
  }
  return _tunnelPicture;
}

void PetScene::_cloudMoved() {
  // The cloud drifts about 17 px a second: the scene repaints where it was and
  // where it is, once its left edge has moved by a whole pixel. Its box's two
  // edges cross pixel borders at different times, so following the box would
  // repaint twice as often.
  const QRectF cloud = geometry().toOuter.mapRect(cloudRect());
  const int step = int(std::floor(cloud.left() * devicePixelRatioF()));
  // An empty previous area forces the first update even when the step is unchanged.
  if (step == _cloudStep && !_cloudArea.isEmpty()) return;
  _cloudStep = step;
  // One pixel more on each side for antialiased edges; the old area is repainted too, so the cloud
  // leaves no trail.
  const QRect now = cloud.toAlignedRect().adjusted(-1, -1, 1, 1);
  update(QRegion(now).united(_cloudArea));
  _cloudArea = now;
}

const QPixmap& PetScene::_staticLayers(const PetSceneLayout& l) {
  const QPicture& tunnel = _tunnel(l.world);
  const qreal ratio = devicePixelRatioF();
  const QSize pixels = (QSizeF(size()) * ratio).toSize();
  // The base layer of page fill, map and dots is redrawn only on a new pixel size, pixel ratio or
  // world transform.
  const bool newBase = _base.size() != pixels || _base.devicePixelRatio() != ratio || _staticTransform != l.toOuter;
  if (newBase) {
    _base = QPixmap(pixels);
    _base.setDevicePixelRatio(ratio);
    _base.fill(kPage);
    _staticTransform = l.toOuter;
    QPainter painter(&_base);
    _prepareWorldPainter(painter, l);
    const QRectF world(QPointF(0, 0), l.world);
    // The map covers the world box, aligned bottom centre; scaled once per size.
    if (_mapSize != l.world) {
      _mapSize = l.world;
      // The old scaled map is released before the new one is made, so this member never holds
      // both.
      _map = QPixmap();
      _map = petMapCovering(l.world);
    }
    if (!_map.isNull())
      painter.drawPixmap(QPointF(world.center().x() - _map.width() / 2.0, world.bottom() - _map.height()), _map);
    TunnelPainter::paintDots(painter, l.world);
  }
  if (newBase || _staticTunnel != _tunnelPaints) {
    // While the pet digs the stroke grows in every frame: it goes over a copy
    // of the map and the dots, which are drawn only per size.
    _static = _base.copy();
    _static.setDevicePixelRatio(ratio);
    _staticTunnel = _tunnelPaints;
    QPainter painter(&_static);
    _prepareWorldPainter(painter, l);
    painter.drawPicture(0, 0, tunnel);
    ++_staticPaints;
  }
  return _static;
}

void PetScene::_prepareWorldPainter(QPainter& painter, const PetSceneLayout& l) {
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setTransform(l.toOuter, true);
}

void PetScene::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setClipRect(rect());
  const PetSceneLayout l = geometry();
  painter.drawPixmap(0, 0, _staticLayers(l));
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setRenderHint(QPainter::Antialiasing);
  // save and restore keep the world transform off the fade below, which is in widget coordinates.
  painter.save();
  painter.setTransform(l.toOuter, true);
  _paintWorld(painter, l);
  painter.restore();

  // The page colour rises over the bottom edge.
  QLinearGradient fade(l.bottomFade.topLeft(), l.bottomFade.bottomLeft());
  fade.setColorAt(0, withAlpha(kPage, 0));
  fade.setColorAt(1, withAlpha(kPage, 0.95));
  painter.fillRect(l.bottomFade, fade);
}

void PetScene::_paintWorld(QPainter& painter, const PetSceneLayout& l) {
  // The map and the route come from the static layers' pixmap.
  const QPixmap cloud = petPicture(kPetCloudPicture);
  if (!cloud.isNull()) {
    painter.setOpacity(0.9);
    painter.drawPixmap(cloudRect(), cloud, QRectF(cloud.rect()));
    painter.setOpacity(1);
  }

  _paintHole(painter, l.homeBox, homeHoleOpacity());
  _paintPetAtHome(painter, l);
  _paintHole(painter, l.destinationBox, destinationHoleOpacity());
  _paintPeek(painter, l);
  _paintTentAndLabel(painter, l);
  _dirt.paint(painter);
}

void PetScene::_paintHole(QPainter& painter, const QRectF& box, double opacity) {
  const QPixmap hole = petPicture(kPetHolePicture);
  if (hole.isNull() || opacity <= 0) return;
  painter.setOpacity(opacity);
  painter.drawPixmap(box, hole, QRectF(hole.rect()));
  painter.setOpacity(1);
}

void PetScene::_paintPetAtHome(QPainter& painter, const PetSceneLayout& l) {
  if (_petPicture.isNull() || petOpacity() <= 0) return;
  const QRectF r = petRect().translated(l.homeBox.topLeft());
  const double k = petScale();
  // Scaled about the rectangle's centre: a 100 × 100 pet at a scale of 0.5 draws 50 × 50 in the
  // middle of the same box.
  const QRectF scaled(r.center() - QPointF(r.width() * k / 2, r.height() * k / 2), r.size() * k);
  painter.setOpacity(petOpacity());
  painter.drawPixmap(scaled, _petPicture, QRectF(_petPicture.rect()));
  painter.setOpacity(1);
}

void PetScene::_paintPeek(QPainter& painter, const PetSceneLayout&) {
  const QPixmap peek = petPicture(kPetPeekPicture);
  if (peek.isNull() || peekOpacity() <= 0) return;
  painter.setOpacity(peekOpacity());
  painter.drawPixmap(peekRect(), peek, QRectF(peek.rect()));
  painter.setOpacity(1);
}

void PetScene::_paintTentAndLabel(QPainter& painter, const PetSceneLayout& l) {
  painter.setFont(_tentText(l).font);
  painter.setPen(Qt::black);
  painter.drawText(tentRect(), Qt::AlignCenter, kTent);

  const QRectF label = labelRect();
  if (label.isEmpty()) return;
  painter.setPen(Qt::NoPen);
  painter.setBrush(withAlpha(Qt::white, 0.92));
  painter.drawRoundedRect(label, 12, 12);
  painter.setFont(labelFont());
  painter.setPen(kLabelText);
  painter.drawText(label, Qt::AlignCenter, _inputs.destinationLabel);
}

}  // namespace ostrel::ui
