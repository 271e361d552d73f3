// The cartoon world at the top of the home screen: the map, the pet's home hole
// on the left, the destination hole with its tent on the right, the dotted
// route that turns green as the pet digs, the streak coins, a drifting cloud
// and the flying dirt. The home screen rebuilds it with new inputs
// (setInputs); it keeps nothing of its own but the cloud's clock, the
// particles and the short transitions between the inputs it was given.
// Every picture is painted, none is exposed to accessibility services.
#pragma once

#include <QPicture>
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "ui/pet/dirt_particles.h"
#include "ui/pet/pet_frame.h"
#include "ui/pet/pet_scene_layout.h"
#include "ui/pet/tunnel_painter.h"

class QAbstractButton;

namespace ostrel::ui {

class SceneTween;

struct PetSceneInputs {
  double collapse = 0;       // 0 full, 1 collapsed; clamped
  double digProgress = 0;    // dug fraction of the route
  int streakCoins = 0;       // drawn as at most 8 coins
  bool arrived = false;      // the pet is at the destination
  PetFrame frame = petFrames::home();
  QString destinationLabel{};  // empty: no label
  std::function<void()> onSettings{};
};

// What the pet animation needs of the scene to throw dirt on the route.
class PetBurstScene {
 public:
  virtual ~PetBurstScene() = default;
  // The scene's size once it has been laid out; none before.
  virtual std::optional<QSizeF> laidOutSize() const = 0;
  // A burst of `count` particles at `point` (pixels of the world box).
  virtual void burst(QPointF point, int count) = 0;
};

class PetScene : public QWidget, public PetBurstScene {
 public:
  explicit PetScene(QWidget* parent = nullptr, DirtRandom random = {});
  ~PetScene() override;

  // Starts decoding the first frame's pictures on a worker, the map scaled
  // for a scene `width` pixels wide, before any scene exists: a start that
  // leads to the home screen finds them ready.
  static void decodeFirstFrameAhead(double width);
  // Drops those decodes when no scene has come to use them (a start that led
  // elsewhere), so they are not held for nothing.
  static void dropFirstFrameAheadUnlessShown();

  void setInputs(PetSceneInputs inputs);
  const PetSceneInputs& inputs() const { return _inputs; }
  // The system inset above the scene (0 on the desktop).
  void setTopInset(double inset);

  // The particle layer.
  DirtParticles& dirt() { return _dirt; }

  std::optional<QSizeF> laidOutSize() const override;
  void burst(QPointF point, int count) override;

  // The geometry as drawn now (pixels; world boxes in world pixels).
  PetSceneLayout geometry() const;
  QRectF petRect() const;  // in the home hole's box, before the pose's scale
  double petScale() const;
  double petOpacity() const;
  double homeHoleOpacity() const;
  double destinationHoleOpacity() const;
  QRectF peekRect() const;  // world pixels, the peek's scale applied
  double peekOpacity() const;
  double cloudClock() const;  // 0..1 over 38 s
  QRectF cloudRect() const;   // world pixels
  QRectF tentRect() const;    // world pixels
  QRectF labelRect() const;   // world pixels; empty without a label
  QFont labelFont() const;
  QAbstractButton* settingsChip() const { return _chip; }
  // How often the route was painted (it is kept until its values change).
  int tunnelPaints() const { return _tunnelPaints; }
  // How often the layers under the cloud (map and route) were drawn into
  // their pixmap: only when the size, the collapse or the route change.
  int staticLayerPaints() const { return _staticPaints; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  class Cloud;

  void _paintWorld(QPainter& painter, const PetSceneLayout& l);
  void _paintHole(QPainter& painter, const QRectF& box, double opacity);
  void _paintPetAtHome(QPainter& painter, const PetSceneLayout& l);
  void _paintPeek(QPainter& painter, const PetSceneLayout& l);
  void _paintTentAndLabel(QPainter& painter, const PetSceneLayout& l);
  const QPicture& _tunnel(QSizeF world);
  const QPixmap& _staticLayers(const PetSceneLayout& l);
  static void _prepareWorldPainter(QPainter& painter, const PetSceneLayout& l);
  void _cloudMoved();
  QFont _pixelFont(double px, int weight) const;
  // The tent's font (with the emoji fallback) and its size, kept per base
  // font: resolving the fallback and measuring the colour emoji (which loads
  // its glyph's picture) would otherwise run in every frame.
  struct TentText {
    QFont base;
    QFont font;
    QSizeF size;
  };
  const TentText& _tentText(const PetSceneLayout& l) const;

  PetSceneInputs _inputs;
  double _topInset = 0;
  bool _laidOut = false;
  DirtParticles _dirt;
  QAbstractButton* _chip = nullptr;
  std::unique_ptr<Cloud> _cloud;

  // The transitions between the inputs (design units for the pose).
  std::unique_ptr<SceneTween> _petRect, _petScale, _petOpacity, _homeHole, _destinationHole, _peekScale,
      _peekOpacity;
  QPixmap _petPicture;  // the last picture that loaded
  QPixmap _map;         // the map at the world's size
  QSizeF _mapSize;

  TunnelPainter _tunnelPainter;
  QPicture _tunnelPicture;
  QSizeF _tunnelSize;
  int _tunnelPaints = 0;

  // The map and the route's dots, drawn once into the scene's size; the
  // static layers add the dug stroke and the coins.
  QPixmap _base;
  QPixmap _static;
  QTransform _staticTransform;
  int _staticTunnel = -1;
  int _staticPaints = 0;
  QRect _cloudArea;  // where the cloud was last asked to be repainted
  int _cloudStep = 0;  // its left edge then, in whole device pixels
  mutable std::optional<TentText> _tent;
};

}  // namespace ostrel::ui
