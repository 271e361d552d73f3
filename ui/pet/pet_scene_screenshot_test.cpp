// Screenshots of the scene for review: full and collapsed, digging, arrived,
// a burst in flight, and a contact sheet of the nine poses in the home hole.

#include <gtest/gtest.h>

#include <QGridLayout>

#include "ui/foundation/flag_font.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/screenshot.h"
#include "ui/pet/pet_scene.h"
#include "ui/pet/testing/animation_clock.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;

// The fixture points assets at the build folder and registers the flag font before any scene is
// built, and each test expects takeScreenshot to succeed.
class PetSceneScreenshotTest : public testing::QtAppTest {
 protected:
  void SetUp() override {
    testing::useBuildAssetFolder();
    registerFlagFont();
  }
  VirtualTime time;
  testing::AnimationClock clock{time};

  // The inputs applied and every transition played to its end (the cloud a
  // quarter of its way).
  void settle(PetScene& scene, PetSceneInputs inputs) {
    scene.setInputs(std::move(inputs));
    clock.advance(9500ms, 50ms);
  }
};

TEST_F(PetSceneScreenshotTest, FullAndCollapsed) {
  PetScene full;
  settle(full, {});
  EXPECT_TRUE(testing::takeScreenshot(full, "pet-scene-collapse-0", QSize(375, 400)));
  PetScene collapsed;
  // Fully collapsed, the world is lifted by 172 px, so the capture is only 132 pixels high instead
  // of 400.
  settle(collapsed, {.collapse = 1});
  EXPECT_TRUE(testing::takeScreenshot(collapsed, "pet-scene-collapse-1", QSize(375, 132)));
}

TEST_F(PetSceneScreenshotTest, DugHalfWithThreeCoins) {
  PetScene scene;
  settle(scene, {.digProgress = 0.5, .streakCoins = 3, .frame = petFrames::underground()});
  EXPECT_TRUE(testing::takeScreenshot(scene, "pet-scene-dug-half-3-coins", QSize(375, 400)));
}

TEST_F(PetSceneScreenshotTest, ArrivedInBerlin) {
  PetScene scene;
  settle(scene, {.digProgress = 1,
                 .streakCoins = 8,
                 .arrived = true,
                 .frame = petFrames::away(),
                 .destinationLabel = "Berlin"});
  EXPECT_TRUE(testing::takeScreenshot(scene, "pet-scene-arrived-berlin", QSize(375, 400)));
}

TEST_F(PetSceneScreenshotTest, BurstInFlight) {
  PetScene scene;
  // Sized before settling so the scene is laid out at s = 1, and burst points taken in a 375 × 400
  // world match its world pixels.
  scene.resize(375, 400);
  settle(scene, {.digProgress = 0.3, .frame = petFrames::butt()});
  const QSizeF world(375, 400);
  // Nine particles at the route's start and two at 0.3 of the way, the dug front for this
  // digProgress.
  scene.burst(*TunnelPainter::pointAt(world, 0), 9);
  scene.burst(*TunnelPainter::pointAt(world, 0.3), 2);
  // Six milliseconds move the particles off their origins while they are still in flight for the
  // capture.
  clock.advance(6ms);
  EXPECT_FALSE(scene.dirt().particles().empty());
  EXPECT_TRUE(testing::takeScreenshot(scene, "pet-scene-burst", QSize(375, 400)));
}

// A 3 × 3 sheet of two-thirds-size scenes, 250 wide and 267 ≈ 400 · 2/3 high, one for each pose.
TEST_F(PetSceneScreenshotTest, NinePosesInTheHomeHole) {
  struct Pose {
    const char* name;
    PetFrame frame;
  };
  const Pose poses[] = {{"home", petFrames::home()},
                        {"crouch", petFrames::crouch()},
                        {"leap", petFrames::leap()},
                        {"dive", petFrames::dive()},
                        {"butt", petFrames::butt()},
                        {"underground", petFrames::underground()},
                        {"away", petFrames::away()},
                        {"pop start (sad)", petFrames::popStart(true)},
                        {"pop end (sad)", petFrames::popEnd(true)}};
  QWidget sheet;
  // The layout reparents each added scene to the sheet, which deletes them when the test ends.
  auto* grid = new QGridLayout(&sheet);
  grid->setSpacing(4);
  grid->setContentsMargins(4, 4, 4, 4);
  int i = 0;
  for (const Pose& pose : poses) {
    auto* scene = new PetScene;
    scene->setFixedSize(250, 267);
    // The pose's name in the label pill, for the reviewer.
    scene->setInputs({.frame = pose.frame, .destinationLabel = QString::fromLatin1(pose.name)});
    // Row i / 3, column i % 3: the fifth pose, i = 4, lands in the centre cell.
    grid->addWidget(scene, i / 3, i % 3);
    ++i;
  }
  // Each scene starts from the default home frame, and two seconds let every move to its pose
  // finish before the sheet is captured.
  clock.advance(2000ms, 50ms);
  EXPECT_TRUE(testing::takeScreenshot(sheet, "pet-scene-poses", QSize(770, 821)));
}

}  // namespace
}  // namespace ostrel::ui
