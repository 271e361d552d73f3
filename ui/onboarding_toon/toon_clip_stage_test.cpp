/*
 * Drives ToonClipStage with fake loops and virtual time. The tests check loop creation and
 * disposal, cross-fade and tidy timing, stacking order, playback against the application
 * lifecycle, and the painted pixels as a video fades in and then fails. Each test builds a 390×300
 * stage through stage(), which wires in the shared VirtualTime and the FakeToonLoops factory.
 * TearDown resets the lifecycle override that the playback test sets.
 */
#include "ui/onboarding_toon/toon_clip_stage.h"

#include <gtest/gtest.h>

#include <QVariantAnimation>

#include "ui/foundation/app_lifecycle.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/onboarding_toon/testing/fake_toon_loop.h"

namespace ostrel::ui {
namespace {

using testing::FakeToonLoopRecord;
using testing::FakeToonLoops;

constexpr auto kTidy = std::chrono::milliseconds(kToonTidyMs);

class ToonClipStageTest : public testing::QtAppTest {
 protected:
  // Asset lookups go to the build's asset folder, so posters load as real pixmaps.
  void SetUp() override { testing::useBuildAssetFolder(); }
  void TearDown() override { AppLifecycle::resetForTests(); }

  std::unique_ptr<ToonClipStage> stage(ToonClipStageInputs inputs) {
    auto made = std::make_unique<ToonClipStage>(std::move(inputs), time, loops.factory());
    made->resize(390, 300);
    return made;
  }
  // The other inputs keep their defaults: not reduced motion and active.
  static ToonClipStageInputs at(ToonClip clip, QList<ToonClip> upcoming = {}, bool dark = true) {
    ToonClipStageInputs in;
    in.clip = clip;
    in.upcoming = std::move(upcoming);
    in.dark = dark;
    return in;
  }
  QList<ToonClip> bottomUp(const ToonClipStage& s) const {
    QList<ToonClip> clips;
    for (ToonClipLayer* layer : s.layersInOrder()) clips.append(layer->clip());
    return clips;
  }

  VirtualTime time;
  FakeToonLoops loops;
};

TEST_F(ToonClipStageTest, ReducedMotionMakesNoLoopAndCrossFadesPostersIn450Ms) {
  ToonClipStageInputs in = at(ToonClip::shieldUp, {ToonClip::hub});
  in.reducedMotion = true;
  auto s = stage(in);
  EXPECT_TRUE(loops.made.empty());
  // Both clips get layers even though neither has a loop.
  EXPECT_EQ(s->knownClips(), (QList<ToonClip>{ToonClip::shieldUp, ToonClip::hub}));
  // Both posters are there; only the current one shows, and no video layer.
  ASSERT_NE(testing::findByKey<QWidget>(s.get(), "toon-poster-shield_up"), nullptr);
  ASSERT_NE(testing::findByKey<QWidget>(s.get(), "toon-poster-hub"), nullptr);
  EXPECT_FALSE(testing::hasKey(s.get(), "toon-video-shield_up"));
  // The hub's layer exists but was created hidden at zero opacity.
  EXPECT_EQ(s->layerOf(ToonClip::hub)->opacity(), 0);

  in.clip = ToonClip::hub;
  in.upcoming = {ToonClip::world};
  s->setInputs(in);
  EXPECT_TRUE(loops.made.empty());
  ToonClipLayer* hub = s->layerOf(ToonClip::hub);
  EXPECT_EQ(hub->fade()->duration(), kToonCrossFadeReducedMs);
  hub->fade()->setCurrentTime(kToonCrossFadeReducedMs / 2);
  // Setting the fade's time drives the layer's opacity through the same callback a running
  // animation uses.
  EXPECT_NEAR(hub->opacity(), 0.5, 0.02);  // ease-in-out: halfway at half time
  hub->fade()->setCurrentTime(kToonCrossFadeReducedMs);
  EXPECT_EQ(hub->opacity(), 1);
  // The new current clip carries the highest order, so it is raised last.
  EXPECT_EQ(bottomUp(*s).back(), ToonClip::hub);
}

TEST_F(ToonClipStageTest, SwitchingBackWithin800MsEndsWithTheLatestAloneOnTop) {
  auto s = stage(at(ToonClip::shieldUp, {ToonClip::hub}));
  EXPECT_EQ(s->shownClips(), (QSet<ToonClip>{ToonClip::shieldUp}));
  EXPECT_EQ(s->layerOf(ToonClip::shieldUp)->opacity(), 1);

  s->setInputs(at(ToonClip::hub, {ToonClip::world}));
  // Cross-fading: the old layer stays shown under the new one.
  EXPECT_EQ(s->shownClips(), (QSet<ToonClip>{ToonClip::shieldUp, ToonClip::hub}));
  EXPECT_EQ(s->layerOf(ToonClip::hub)->fade()->duration(), kToonCrossFadeMs);
  EXPECT_EQ(bottomUp(*s).back(), ToonClip::hub);
  EXPECT_TRUE(s->tidyPending());

  // The second switch, at 300 ms, restarts the timer, so the tidy is due at 1100 ms.
  time.advance(std::chrono::milliseconds(300));
  s->setInputs(at(ToonClip::shieldUp, {ToonClip::hub}));
  EXPECT_EQ(bottomUp(*s).back(), ToonClip::shieldUp);
  // At 900 ms the first switch's deadline has passed, yet nothing is tidied.
  time.advance(std::chrono::milliseconds(600));  // past the first switch's 800 ms
  EXPECT_TRUE(s->tidyPending());
  EXPECT_EQ(s->shownClips(), (QSet<ToonClip>{ToonClip::shieldUp, ToonClip::hub}));
  time.advance(kTidy);
  EXPECT_FALSE(s->tidyPending());
  // At 1700 ms the tidy has run: only the current clip remains shown.
  EXPECT_EQ(s->shownClips(), (QSet<ToonClip>{ToonClip::shieldUp}));
  EXPECT_EQ(bottomUp(*s).back(), ToonClip::shieldUp);
  // The hub stays known as upcoming; the world, no longer upcoming, is gone, and the order stays
  // first-seen.
  EXPECT_EQ(s->knownClips(), (QList<ToonClip>{ToonClip::shieldUp, ToonClip::hub}));
}

TEST_F(ToonClipStageTest, NewUpcomingForTheSameClipTidiesAtOnce) {
  auto s = stage(at(ToonClip::hub, {ToonClip::world}));
  // Only upcoming changes, so the world's layer and loop go at once with no timer.
  s->setInputs(at(ToonClip::hub, {ToonClip::levelWifi}));
  EXPECT_FALSE(s->tidyPending());
  EXPECT_EQ(s->shownClips(), (QSet<ToonClip>{ToonClip::hub}));
  EXPECT_EQ(s->knownClips(), (QList<ToonClip>{ToonClip::hub, ToonClip::levelWifi}));
  // No cross-fade: the current layer never left full opacity.
  EXPECT_EQ(s->layerOf(ToonClip::hub)->opacity(), 1);
  EXPECT_EQ(loops.last("assets/onboarding_toon/toon_world.mp4")->disposed, 1);
  // The hub and the level-wifi clip are left with loops.
  EXPECT_EQ(s->loopCount(), 2);
}

TEST_F(ToonClipStageTest, AfterATidyOnlyTheCurrentAndUpcomingKeepLoops) {
  auto s = stage(at(ToonClip::shieldUp, {ToonClip::hub}));
  ASSERT_EQ(loops.made.size(), 2u);
  for (const auto& loop : loops.made) EXPECT_EQ(loop->prepared, 1);

  s->setInputs(at(ToonClip::hub, {ToonClip::world}));
  // The hub's loop is shared, not made again.
  EXPECT_EQ(loops.made.size(), 3u);
  FakeToonLoopRecord* shield = loops.last("assets/onboarding_toon/toon_shield_up.mp4");
  EXPECT_EQ(shield->disposed, 0);
  time.advance(kTidy);
  // The old loop outlives the cross-fade and is disposed only by the tidy.
  EXPECT_EQ(shield->disposed, 1);
  // tidy paused the previous clip's loop before disposing it.
  EXPECT_FALSE(shield->playing);
  EXPECT_EQ(s->loopOf(ToonClip::shieldUp), nullptr);
  EXPECT_NE(s->loopOf(ToonClip::hub), nullptr);
  EXPECT_NE(s->loopOf(ToonClip::world), nullptr);
  EXPECT_EQ(s->knownClips(), (QList<ToonClip>{ToonClip::hub, ToonClip::world}));
  // The rebuild after the tidy deleted the shield-up layer.
  EXPECT_EQ(s->layerOf(ToonClip::shieldUp), nullptr);
}

TEST_F(ToonClipStageTest, TheCurrentLoopPlaysOnlyWhileActiveAndResumed) {
  ToonClipStageInputs in = at(ToonClip::world, {ToonClip::levelWifi});
  auto s = stage(in);
  FakeToonLoopRecord* world = loops.last("assets/onboarding_toon/toon_world.mp4");
  FakeToonLoopRecord* wifi = loops.last("assets/onboarding_toon/toon_level_wifi.mp4");
  EXPECT_TRUE(world->playing);
  EXPECT_FALSE(wifi->playing);

  struct Case {
    bool active;
    Qt::ApplicationState application;
    bool plays;
  };
  // The cases alternate, so each pausing condition is followed by a resume.
  const Case cases[] = {{true, Qt::ApplicationActive, true},
                        {true, Qt::ApplicationInactive, false},
                        {true, Qt::ApplicationActive, true},
                        {false, Qt::ApplicationActive, false},
                        {true, Qt::ApplicationSuspended, false},
                        {true, Qt::ApplicationActive, true}};
  QWidget window;  // a shown window, so the lifecycle reads the application's state
  window.show();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.active) + " " + std::to_string(c.application));
    AppLifecycle::setForTests(c.application);
    in.active = c.active;
    // When only the lifecycle changes, these inputs equal the old ones; the pause or play then
    // comes from the lifecycle listener.
    s->setInputs(in);
    EXPECT_EQ(world->playing, c.plays);
    // An upcoming loop is prepared but never played.
    EXPECT_FALSE(wifi->playing);
  }
}

TEST_F(ToonClipStageTest, TheDarkFlagDisposesEveryLoop) {
  ToonClipStageInputs in = at(ToonClip::world, {ToonClip::levelWifi});
  auto s = stage(in);
  ASSERT_EQ(loops.made.size(), 2u);
  in.dark = false;
  s->setInputs(in);
  // Two light loops are made after both dark loops are disposed.
  ASSERT_EQ(loops.made.size(), 4u);
  EXPECT_EQ(loops.made[0]->disposed, 1);
  EXPECT_EQ(loops.made[1]->disposed, 1);
  EXPECT_EQ(loops.made[2]->asset, "assets/onboarding_toon/toon_world_light.mp4");
  EXPECT_EQ(loops.made[3]->asset, "assets/onboarding_toon/toon_level_wifi_light.mp4");
  EXPECT_FALSE(s->layerOf(ToonClip::world)->poster().isNull());
  // Reduced motion: every loop goes and none comes.
  in.reducedMotion = true;
  s->setInputs(in);
  // Reduced motion makes no new loop.
  EXPECT_EQ(loops.made.size(), 4u);
  EXPECT_EQ(loops.made[2]->disposed, 1);
  EXPECT_EQ(s->loopCount(), 0);
}

TEST_F(ToonClipStageTest, TheVideoFadesInWhenReadyAndAFailedLoopLeavesThePoster) {
  auto s = stage(at(ToonClip::protected_));
  FakeToonLoopRecord* record = loops.last("assets/onboarding_toon/toon_protected.mp4");
  ASSERT_NE(record->loop, nullptr);
  testing::FakeToonLoop* loop = record->loop;
  auto* video = testing::findByKey<QWidget>(s.get(), "toon-video-protected");
  ASSERT_NE(video, nullptr);
  // The stage must be shown for grab to paint its children.
  s->show();
  const QRect frame = s->layerOf(ToonClip::protected_)->geometry();
  const QPoint middle = frame.center();
  // Samples the stage at the centre of the clip's layer.
  auto pixel = [&] { return s->grab().toImage().pixel(middle); };
  const QRgb posterOnly = pixel();
  // Before the loop is ready the video view sits at zero opacity, so only the poster paints.
  EXPECT_NE(posterOnly, QColor(Qt::magenta).rgb());

  // Readiness reruns rebuild, whose setLoop starts the video view's 150 ms fade.
  loop->becomeReady(Qt::magenta);
  auto* fade = video->findChild<QVariantAnimation*>();
  ASSERT_NE(fade, nullptr);
  EXPECT_EQ(fade->duration(), kToonVideoFadeMs);
  // Jumping the fade to its end makes the video fully opaque over the poster.
  fade->setCurrentTime(kToonVideoFadeMs);
  EXPECT_EQ(pixel(), QColor(Qt::magenta).rgb());

  // Failure reruns rebuild, which deletes the video view and leaves the same poster pixel.
  loop->fail();
  EXPECT_FALSE(testing::hasKey(s.get(), "toon-video-protected"));
  EXPECT_EQ(pixel(), posterOnly);
}

TEST_F(ToonClipStageTest, DisposalStopsTheTidyAndDisposesEveryLoop) {
  auto s = stage(at(ToonClip::shieldUp, {ToonClip::hub}));
  s->setInputs(at(ToonClip::hub, {ToonClip::world}));
  // The one pending wake-up is the tidy timer from the switch.
  ASSERT_EQ(time.pendingWakeUps(), 1);
  s.reset();
  EXPECT_EQ(time.pendingWakeUps(), 0);
  // The shield-up loop, whose tidy never ran, is still disposed once, by the destructor.
  for (const auto& loop : loops.made) EXPECT_EQ(loop->disposed, 1);
}

}  // namespace
}  // namespace ostrel::ui
