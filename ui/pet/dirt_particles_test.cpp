/*
 * Checks DirtParticles against a virtual animation clock in which each advanced millisecond gives
 * one frame. A random source fixed at 0.5 makes every particle's numbers exact. The tests follow
 * one particle's flight, the effect of each random number, the ticker stopping when idle, bursts
 * that overlap in time, and the drawn colour, fade and radius.
 */
#include "ui/pet/dirt_particles.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "ui/foundation/testing/qt_app.h"
#include "ui/pet/testing/animation_clock.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;

class DirtParticlesTest : public testing::QtAppTest {
 protected:
  VirtualTime time;
  // The animation clock drives Qt's animation timer from `time`, so frames come only when the test
  // advances it.
  testing::AnimationClock clock{time};
  int frames = 0;

  // Counts the frames the layer redraws for.
  void count(DirtParticles& dirt) {
    QObject::connect(&dirt, &DirtParticles::changed, [this] { ++frames; });
  }
};

DirtRandom halves() {
  return [] { return 0.5; };
}

TEST_F(DirtParticlesTest, OneParticleFlightFrameByFrame) {
  DirtParticles dirt(halves());
  count(dirt);
  dirt.burst(QPointF(100, 200), 1);
  ASSERT_EQ(dirt.particles().size(), 1u);
  const auto& p = dirt.particles()[0];
  EXPECT_DOUBLE_EQ(p.position.x(), 100);
  EXPECT_DOUBLE_EQ(p.position.y(), 200);
  EXPECT_NEAR(p.velocity.x(), 0, 1e-12);
  // −(1.6 + 2.2 × 0.5) × 1.6 = −4.32; the cosine of π/2 makes vx vanish up to rounding.
  EXPECT_DOUBLE_EQ(p.velocity.y(), -4.32);
  EXPECT_EQ(p.age, 0);
  EXPECT_TRUE(dirt.ticking());

  clock.advance(1ms);
  ASSERT_EQ(frames, 1);
  const auto& q = dirt.particles()[0];
  EXPECT_NEAR(q.position.x(), 100, 1e-12);
  // The speed first becomes −4.32 + 0.2 = −4.12, then the particle moves to 200 − 4.12 = 195.88.
  EXPECT_NEAR(q.position.y(), 195.88, 1e-9);
  EXPECT_NEAR(q.velocity.y(), -4.12, 1e-9);
  EXPECT_EQ(q.age, 1);

  // It lives 28 frames; then the ticker stops and no frame follows.
  clock.advance(26ms);
  EXPECT_EQ(dirt.particles().size(), 1u);
  // 1 + 26 frames give age 27, so the particle is one frame short of removal.
  EXPECT_EQ(dirt.particles()[0].age, 27);
  clock.advance(1ms);
  EXPECT_TRUE(dirt.particles().empty());
  EXPECT_FALSE(dirt.ticking());
  // The 28th frame removes the particle and stops the ticker, but still counts as a redraw.
  EXPECT_EQ(frames, 28);
  clock.advance(50ms);
  EXPECT_EQ(frames, 28);
}

TEST_F(DirtParticlesTest, RandomNumbersShapeEachParticle) {
  // u1 = 0: straight right; u2 = 1 (almost): fastest; u3 = 0: 7 px left.
  std::vector<double> numbers = {0.0, 0.999999, 0.0};
  size_t next = 0;
  DirtParticles dirt([&] { return numbers[next++ % numbers.size()]; });
  dirt.burst(QPointF(50, 60), 1);
  const auto& p = dirt.particles()[0];
  // A spread of 14 × 0 − 7 = −7 moves the start from 50 to 43.
  EXPECT_DOUBLE_EQ(p.position.x(), 43);
  // The speed is 1.6 + 2.2 × 0.999999 ≈ 3.8, and cos 0 = 1, so vx ≈ 3.8 × 0.8.
  EXPECT_NEAR(p.velocity.x(), 3.8 * 0.8, 1e-5);
  EXPECT_NEAR(p.velocity.y(), -3.8 * 1.6, 1e-5);
}

TEST_F(DirtParticlesTest, EmptyBurstTicksOnceAndIdleLayerNever) {
  DirtParticles dirt(halves());
  count(dirt);
  clock.advance(20ms);
  EXPECT_EQ(frames, 0);
  EXPECT_FALSE(dirt.ticking());

  dirt.burst(QPointF(10, 10), 0);
  EXPECT_TRUE(dirt.particles().empty());
  // Even an empty burst starts the ticker; the first step then finds nothing and stops it.
  EXPECT_TRUE(dirt.ticking());
  clock.advance(1ms);
  EXPECT_EQ(frames, 1);
  EXPECT_FALSE(dirt.ticking());
  clock.advance(20ms);
  EXPECT_EQ(frames, 1);
}

TEST_F(DirtParticlesTest, BurstsAddUpAndAgeApart) {
  DirtParticles dirt(halves());
  dirt.burst(QPointF(0, 0), 3);
  clock.advance(10ms);
  dirt.burst(QPointF(0, 0), 2);
  EXPECT_EQ(dirt.particles().size(), 5u);
  clock.advance(18ms);  // the first three reach 28 frames
  EXPECT_EQ(dirt.particles().size(), 2u);
  // The surviving pair were made 10 frames later, so they have lived 18 of the 28 frames.
  EXPECT_EQ(dirt.particles()[0].age, 18);
}

TEST_F(DirtParticlesTest, DrawnAsFadingBrownDots) {
  DirtParticles dirt(halves());
  dirt.burst(QPointF(200, 300), 1);
  auto draw = [&] {
    QImage image(400, 400, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    dirt.paint(painter);
    painter.end();
    const QPointF p = dirt.particles()[0].position;
    return image.pixelColor(int(p.x()), int(p.y()));
  };
  const QColor fresh = draw();
  EXPECT_EQ(fresh.rgb(), qRgb(0x7A, 0x5B, 0x3A));
  EXPECT_EQ(fresh.alpha(), 255);
  clock.advance(14ms);  // age 14 of 28: half faded
  const QColor half = draw();
  // Alpha 1 − 14/28 = 0.5 of 255 is about 128; the tolerance covers rounding.
  EXPECT_NEAR(half.alpha(), 128, 2);
  // Radius 3.5 px: 2 px from the centre still drawn, 4 px not.
  QImage image(40, 40, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  DirtParticles still(halves());
  still.burst(QPointF(20.5, 20.5), 1);
  QPainter painter(&image);
  still.paint(painter);
  painter.end();
  // The dot is centred on a pixel centre, so the pixel 2 px to the right lies inside the 3.5 px
  // radius and the one 4 px away lies outside.
  EXPECT_EQ(image.pixelColor(22, 20).alpha(), 255);
  EXPECT_EQ(image.pixelColor(24, 20).alpha(), 0);
}

}  // namespace
}  // namespace ostrel::ui
