// The flying dirt: particles that a burst throws up from a point of the world
// box and that fall back under gravity, one step per display frame. The frame
// ticker runs only while particles live, so an idle scene ticks no frames.
#pragma once

#include <QObject>
#include <QPointF>
#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace ostrel::ui {

// Uniform numbers in [0, 1).
using DirtRandom = std::function<double()>;

class DirtParticles : public QObject {
  Q_OBJECT

  struct Dirt {
    QPointF position;  // pixels of the world box
    QPointF velocity;  // pixels per frame; negative y is upwards
    int age = 0;       // frames lived
  };
  class DirtPainter;
  class Ticker;

 public:
  static constexpr int kLifeFrames = 28;

  // `random` defaults to an unseeded generator.
  explicit DirtParticles(DirtRandom random = {}, QObject* parent = nullptr);
  ~DirtParticles() override;

  // Adds `count` particles at `point` and makes sure the ticker runs.
  void burst(QPointF point, int count);
  // One display frame: gravity, motion, ageing, removal of the old.
  void step();

  const std::vector<Dirt>& particles() const { return _particles; }
  bool ticking() const;
  // Paints the particles as they are now (a copy, so a step cannot change
  // the list under the painter).
  void paint(QPainter& painter) const;

 signals:
  // After every frame: the layer is redrawn.
  void changed();

 private:
  DirtRandom _random;
  std::vector<Dirt> _particles;
  std::unique_ptr<Ticker> _ticker;  // made on the first burst
};

}  // namespace ostrel::ui
