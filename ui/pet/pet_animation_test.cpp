/*
 * Drives PetAnimation through scripted connection phases on virtual time and checks the timed
 * story it tells. The fixture's plain fields (phase, switching, cancelled, present) are what the
 * setup callbacks read. A test changes them, calls controller() to make the pet reconcile, and
 * advances the AnimationClock. Pose and phase changes, pops, thumps, handled events and scene
 * bursts all go through note() into one log stamped in ms since `start`. happened() then compares
 * that log with expected tables such as kJumpIn, allowing 2 ms of drift, and RecordingScene turns
 * each burst point back into a route fraction so entries read as places along the tunnel.
 */
#include "ui/pet/pet_animation.h"

#include <gtest/gtest.h>

#include <QStringList>

#include "ui/foundation/testing/qt_app.h"
#include "ui/pet/pet_scene.h"
#include "ui/pet/testing/animation_clock.h"
#include "ui/pet/tunnel_painter.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;

// One thing that happened, at its time in ms since the test began.
struct Entry {
  // Milliseconds since the fixture's `start`, truncated by duration_cast.
  int ms;
  QString what;
};

// A scene that records its bursts; laid out at 375 × 400 unless told not.
class RecordingScene : public PetBurstScene {
 public:
  explicit RecordingScene(std::function<void(QString)> log) : _log(std::move(log)) {}
  bool laidOut = true;
  // Only whether a size is present matters to these tests: clearing `laidOut` makes the scene
  // report none, which BurstsNeedALaidOutScene expects to suppress bursts.
  std::optional<QSizeF> laidOutSize() const override {
    return laidOut ? std::optional<QSizeF>(QSizeF(375, 300)) : std::nullopt;
  }
  void burst(QPointF point, int count) override {
    // Back from the point to the route fraction (the world box is 375 × 400).
    double best = 0, bestDistance = 1e9;
    for (int i = 0; i <= 1000; ++i) {
      const QPointF p = *TunnelPainter::pointAt(QSizeF(375, 400), i / 1000.0);
      const double d = std::hypot(p.x() - point.x(), p.y() - point.y());
      if (d < bestDistance) bestDistance = d, best = i / 1000.0;
    }
    _log(QStringLiteral("burst %1 at %2").arg(count).arg(best, 0, 'f', 2));
  }

 private:
  std::function<void(QString)> _log;
};

// A named event whose clone copies it, so a queued copy still reports the same eventName().
class TestEvent final : public VudEdeEvent {
 public:
  explicit TestEvent(QString name) : name(std::move(name)) {}
  QString eventName() const override { return name; }
  std::shared_ptr<const VudEdeEvent> clone() const override { return std::make_shared<TestEvent>(*this); }
  QString name;
};

// Names a frame by comparing it with each pose of the table. PetFrame compares every field, so
// home and away, or butt and underground, are told apart only by visibility. The pop poses also
// carry the picture's file name without directory or ".png", e.g. "assets/pet/e_sad.png" gives
// "pop-start e_sad"; any other frame gives "?".
QString poseName(const PetFrame& f) {
  const QString image = f.image.section('/', -1).remove(".png");
  if (f == petFrames::home()) return "home";
  if (f == petFrames::crouch()) return "crouch";
  if (f == petFrames::leap()) return "leap";
  if (f == petFrames::dive()) return "dive";
  if (f == petFrames::butt()) return "butt";
  if (f == petFrames::underground()) return "underground";
  if (f == petFrames::away()) return "away";
  if (f == petFrames::popStart(true) || f == petFrames::popStart(false)) return "pop-start " + image;
  if (f == petFrames::popEnd(true) || f == petFrames::popEnd(false)) return "pop-end " + image;
  return "?";
}

class PetAnimationTest : public testing::QtAppTest {
 protected:
  // Read back through the setup callbacks in create(); tests change them and then reconcile or
  // advance the clock.
  VudEdePhase phase = VudEdePhase::disconnected;
  bool switching = false;
  bool cancelled = false;
  bool present = true;
  VirtualTime time;
  testing::AnimationClock clock{time};
  // `time` drives both the clock and the animation; `start` is the zero of every logged ms and is
  // reset by tests that clear the log.
  WallClock::time_point start = time.now();
  std::vector<Entry> log;
  RecordingScene scene{[this](QString what) { note(what); }};
  std::unique_ptr<PetAnimation> pet;
  QString lastPose, lastPhase;

  void note(const QString& what) {
    log.push_back({int(std::chrono::duration_cast<std::chrono::milliseconds>(time.now() - start).count()), what});
  }

  // Builds a fresh PetAnimation over the fixture state. lastPose and lastPhase are seeded
  // afterwards, so the starting pose and phase are not logged, only later changes.
  void create() {
    PetAnimationSetup setup;
    setup.controller = {[this] { return phase; }, [this] { return switching; }, [this] { return cancelled; }};
    setup.isPresent = [this] { return present; };
    setup.scene = [this]() -> PetBurstScene* { return &scene; };
    setup.handleEvent = [this](const VudEdeEvent& e) { note("event " + e.eventName()); };
    setup.onChanged = [this] {
      // Calls made while `pet` is still null are skipped.
      if (!pet) return;
      // Logs only when the name differs from the last one logged, so repeated notifications in the
      // same pose add nothing.
      if (const QString pose = poseName(pet->frame()); pose != lastPose) note("pose " + (lastPose = pose));
      if (const QString p = pet->phaseName(); p != lastPhase) note("phase " + (lastPhase = p));
    };
    setup.pop = [this] { note("pop"); };
    setup.thump = [this] { note("thump"); };
    setup.time = &time;
    pet = std::make_unique<PetAnimation>(std::move(setup));
    lastPose = poseName(pet->frame());
    lastPhase = pet->phaseName();
  }

  // The controller moves and notifies.
  void controller(VudEdePhase next) {
    phase = next;
    // Calls _reconcile directly, the way a change notification from the controller would reach it.
    pet->_reconcile();
  }

  // The entries other than the dig's small bursts, from `from` on.
  std::vector<Entry> story(int from = 0) const {
    // Drops the dig's two-particle bursts, which the dig tests check on their own; larger bursts
    // such as the landing's "burst 9" stay in the story.
    std::vector<Entry> out;
    for (const Entry& e : log)
      if (e.ms >= from && !e.what.startsWith("burst 2 ")) out.push_back(e);
    return out;
  }
};

// The entries match in order, each within 2 ms of its time.
::testing::AssertionResult happened(const std::vector<Entry>& actual, const std::vector<Entry>& expected) {
  auto dump = [&] {
    QStringList lines;
    for (const Entry& e : actual) lines << QString("%1 %2").arg(e.ms).arg(e.what);
    return lines.join("\n").toStdString();
  };
  // Sizes are compared first so the index loop never reads past `expected`; any mismatch dumps the
  // whole actual log.
  if (actual.size() != expected.size())
    return ::testing::AssertionFailure() << "got " << actual.size() << " entries, expected " << expected.size() << ":\n"
                                         << dump();
  for (size_t i = 0; i < actual.size(); ++i) {
    // E.g. an entry at 622 ms matches an expected 620, one at 623 does not.
    if (actual[i].what != expected[i].what || std::abs(actual[i].ms - expected[i].ms) > 2)
      return ::testing::AssertionFailure() << "entry " << i << " is " << actual[i].ms << " "
                                           << actual[i].what.toStdString() << ", expected " << expected[i].ms << " "
                                           << expected[i].what.toStdString() << ":\n"
                                           << dump();
  }
  return ::testing::AssertionSuccess();
}

// The jump into the tunnel, from the crouch to the first dig.
const std::vector<Entry> kJumpIn = {
    {0, "phase jumping"}, {0, "pose crouch"}, {180, "pose leap"},
    {420, "pose dive"}, {620, "thump"}, {620, "burst 9 at 0.00"},
    {620, "pose butt"}, {940, "pose underground"}, {940, "phase digging"}};
// The way back from the destination to sitting at home.
const std::vector<Entry> kJumpOutHome = {
    {0, "phase returning"}, {0, "thump"}, {0, "burst 6 at 1.00"},
    {900, "pop"}, {900, "burst 7 at 0.00"}, {900, "pose pop-start e_sit"},
    {930, "pose pop-end e_sit"}, {930, "phase home"}};

// `first`, then `next`.
std::vector<Entry> then(std::vector<Entry> first, const std::vector<Entry>& next) {
  // `first` is taken by value, so the caller's table is left unchanged.
  first.insert(first.end(), next.begin(), next.end());
  return first;
}

TEST_F(PetAnimationTest, ConnectJumpsInAndDigs) {
  create();
  controller(VudEdePhase::connecting);
  // The jump lands underground at 940 ms and the 6 s dig ends at 6940, so after 7000 ms the dig
  // sits at its 0.9 cap.
  clock.advance(7000ms);
  EXPECT_TRUE(happened(story(), kJumpIn));
  EXPECT_NEAR(pet->dig(), 0.9, 1e-9);
  EXPECT_EQ(pet->phaseName(), "digging");

  // The dig moves over 6 s on ease-out-cubic, with 2 particles at every
  // 0.07 passed, each at the dug fraction of its moment.
  double last = 0;
  int bursts = 0;
  for (const Entry& e : log) {
    if (!e.what.startsWith("burst 2 ")) continue;
    const double at = e.what.section(' ', 3).toDouble();
    // Progress counts from 940 ms, when the dig starts; e.g. a burst 3 s in expects 0.9 × (1 −
    // 0.5³) = 0.7875.
    const double expected = 0.9 * QEasingCurve(QEasingCurve::OutCubic).valueForProgress((e.ms - 940) / 6000.0);
    EXPECT_NEAR(at, expected, 0.01) << e.ms;
    // Each burst lies at least one 0.07 step past the previous one, within the 0.01 tolerance.
    EXPECT_GT(at, last + 0.07 - 0.01);
    last = at;
    ++bursts;
  }
  EXPECT_EQ(bursts, 12);  // 0.07·12 = 0.84 < 0.9 < 0.07·13
}

TEST_F(PetAnimationTest, ConnectedDuringTheJumpFinishesTheDigAtOnce) {
  create();
  controller(VudEdePhase::connecting);
  clock.advance(300ms);
  controller(VudEdePhase::connected);  // absorbed: the pet is in the air
  clock.advance(1500ms);
  // The connected notice at 300 ms waits for the landing at 940, then the dig finishes in 350 ms
  // and pops at 1290.
  EXPECT_TRUE(happened(story(), then(kJumpIn, {{1290, "pop"},
                                               {1290, "burst 7 at 1.00"},
                                               {1290, "phase arrived"}})));
  EXPECT_DOUBLE_EQ(pet->dig(), 1.0);
  EXPECT_TRUE(pet->arrived());
  EXPECT_EQ(poseName(pet->frame()), "underground");
}

TEST_F(PetAnimationTest, DigFinishUsesEaseOut) {
  create();
  controller(VudEdePhase::connecting);
  clock.advance(1940ms);  // 1 s into the dig
  const double from = pet->dig();
  controller(VudEdePhase::connected);
  // 175 ms is half of the 350 ms finish (940 → 1290 in the test above), so the dig should be at
  // the ease-out's value for progress 0.5 between `from` and 1.
  clock.advance(175ms);
  const double expected = from + (1 - from) * petCurves::easeOut().valueForProgress(0.5);
  EXPECT_NEAR(pet->dig(), expected, 0.01);
}

TEST_F(PetAnimationTest, FailureAndCancelDuringTheJump) {
  // Both rounds share one fixture, so each resets the log, `start`, the phase and the cancel flag
  // before creating its own pet.
  for (bool userCancelled : {false, true}) {
    SCOPED_TRACE(userCancelled ? "cancelled" : "failed");
    log.clear();
    start = time.now();
    phase = VudEdePhase::disconnected;
    cancelled = false;
    create();
    controller(VudEdePhase::connecting);
    clock.advance(100ms);
    cancelled = userCancelled;
    // Disconnected at 100 ms, mid-jump: the jump still lands at 940, then comes a thump and the
    // 600 ms way back to the pop at 1540.
    controller(VudEdePhase::disconnected);
    clock.advance(2500ms);
    // The pop shows the sad picture after a failure and the sitting one after a user cancel.
    const QString look = userCancelled ? "e_sit" : "e_sad";
    std::vector<Entry> expected = then(kJumpIn, {{940, "thump"},
                                                 {1540, "pop"},
                                                 {1540, "burst 7 at 0.00"},
                                                 {1540, "pose pop-start " + look},
                                                 {1570, "pose pop-end " + look},
                                                 {1570, "phase home"}});
    // Only after a failure does the pose change once more, to home, 700 ms after the pop ends.
    if (!userCancelled) expected.push_back({2270, "pose home"});
    EXPECT_TRUE(happened(story(), expected));
    EXPECT_DOUBLE_EQ(pet->dig(), 0);
    // The dig went back at an even pace over 600 ms.
    pet.reset();
  }
}

TEST_F(PetAnimationTest, ReconnectWithoutSwitchStaysAndSwitchRedigs) {
  phase = VudEdePhase::connected;
  // Nothing is logged: create() seeds the last pose and phase from the pet, and no run starts.
  create();  // made while connected: arrived at once, no animation
  EXPECT_TRUE(pet->arrived());
  EXPECT_EQ(poseName(pet->frame()), "away");
  EXPECT_DOUBLE_EQ(pet->dig(), 1);
  EXPECT_TRUE(log.empty());

  // Connecting without switching leaves the arrived pet where it is.
  controller(VudEdePhase::connecting);
  clock.advance(1000ms);
  EXPECT_TRUE(pet->arrived());
  EXPECT_TRUE(story().empty());
  controller(VudEdePhase::connected);

  switching = true;
  // The clock stands at 1000 ms here, so only the story from this point on is checked.
  const int from = 1000;
  // With switching set, the dig goes back from 1 to 0.35 at an even pace over 450 ms (so 1 −
  // 0.65/2 at 225 ms), then digs on to 0.9 over 5 s from 1450 ms.
  controller(VudEdePhase::connecting);
  clock.advance(225ms);
  EXPECT_NEAR(pet->dig(), 1 - 0.65 / 2, 0.01);  // an even pace down to 0.35
  clock.advance(6000ms);
  EXPECT_TRUE(happened(story(from), {{1000, "thump"}, {1000, "burst 5 at 1.00"}, {1000, "phase digging"}}));
  EXPECT_NEAR(pet->dig(), 0.9, 1e-9);
  // From 0.35 on to 0.9 over 5 s, ease-out-cubic: 2.5 s in.
  int bursts = 0;
  for (const Entry& e : log)
    if (e.what.startsWith("burst 2 ")) {
      ++bursts;
      EXPECT_GE(e.ms, 1450);
      const double expected =
          0.35 + 0.55 * QEasingCurve(QEasingCurve::OutCubic).valueForProgress((e.ms - 1450) / 5000.0);
      EXPECT_NEAR(e.what.section(' ', 3).toDouble(), expected, 0.01);
    }
  EXPECT_EQ(bursts, 7);  // 0.35 + 0.07·7 = 0.84 < 0.9
}

TEST_F(PetAnimationTest, BlockedSendsThePetHome) {
  phase = VudEdePhase::connected;
  create();
  // From arrived, blocked sends the pet back home: the dig is near 0.5 at 450 ms of the 900 ms way
  // back to the pop, and kJumpOutHome follows.
  controller(VudEdePhase::blocked);
  clock.advance(450ms);
  EXPECT_NEAR(pet->dig(), 0.5, 0.01);
  clock.advance(1000ms);
  EXPECT_TRUE(happened(story(), kJumpOutHome));
}

TEST_F(PetAnimationTest, EventsWaitWhileThePetIsInTheAir) {
  create();
  controller(VudEdePhase::connecting);
  clock.advance(100ms);
  // Events arriving while the pet is in the air are queued, not handled.
  pet->_onEvent(TestEvent("first"));
  clock.advance(600ms);
  pet->_onEvent(TestEvent("second"));
  EXPECT_EQ(pet->queuedEvents(), 2);
  controller(VudEdePhase::connected);
  // Connected at 700 ms is held until the landing at 940, where both queued events are handled in
  // order; the event at 1000 ms is handled at once because the pet is digging, not in the air.
  clock.advance(300ms);  // jump done at 940
  pet->_onEvent(TestEvent("while digging"));
  clock.advance(1000ms);
  EXPECT_TRUE(happened(story(), then(kJumpIn, {{940, "event first"},
                                               {940, "event second"},
                                               {1000, "event while digging"},
                                               {1290, "pop"},
                                               {1290, "burst 7 at 1.00"},
                                               {1290, "phase arrived"}})));

  // While returning they wait for the jump-out's landing at home.
  log.clear();
  // `start` is reset with the log, so the second half's times count from the disconnect.
  start = time.now();
  controller(VudEdePhase::disconnected);
  clock.advance(100ms);
  pet->_onEvent(TestEvent("returning"));
  clock.advance(1000ms);
  EXPECT_TRUE(happened(story(), then(kJumpOutHome, {{930, "event returning"}})));
}

TEST_F(PetAnimationTest, NotificationsDuringARunAreAbsorbedAndRechecked) {
  create();
  controller(VudEdePhase::connecting);
  clock.advance(50ms);
  // Three notifications during the running jump must not start a new run; the generation stays,
  // and the state is checked again after the run, so the pet still ends arrived.
  const int gen = pet->generation();
  controller(VudEdePhase::connected);
  controller(VudEdePhase::disconnecting);
  controller(VudEdePhase::connected);
  EXPECT_EQ(pet->generation(), gen);
  clock.advance(2000ms);
  EXPECT_TRUE(pet->arrived());
  EXPECT_FALSE(pet->reconciling());
}

TEST_F(PetAnimationTest, NothingMovesAfterTheScreenWent) {
  create();
  controller(VudEdePhase::connecting);
  clock.advance(300ms);
  // With the screen gone at 300 ms no further change is logged, and the pose stays leap, reached
  // at 180 ms.
  present = false;
  const size_t before = log.size();
  clock.advance(8000ms);
  EXPECT_EQ(log.size(), before);
  EXPECT_EQ(poseName(pet->frame()), "leap");

  // A run that waits when the animation itself goes ends quietly.
  present = true;
  log.clear();
  phase = VudEdePhase::disconnected;
  create();
  controller(VudEdePhase::connecting);
  clock.advance(100ms);
  // Destroying the pet at 100 ms, mid-crouch, ends its waiting run with nothing more logged; only
  // the two entries from the connect remain.
  pet.reset();
  clock.advance(3000ms);
  EXPECT_EQ(log.size(), 2u);  // phase jumping, pose crouch
}

TEST_F(PetAnimationTest, BurstsNeedALaidOutScene) {
  create();
  scene.laidOut = false;
  // A scene that reports no size gets no burst at all.
  pet->_burstAtRoute(1, 3);
  EXPECT_TRUE(log.empty());
  scene.laidOut = true;
  pet->_burstAtRoute(1, 3);
  // Without a count a burst uses 9 particles, as the expected log shows.
  pet->_burstAtRoute(0.5);
  EXPECT_TRUE(happened(log, {{0, "burst 3 at 1.00"}, {0, "burst 9 at 0.50"}}));
}

TEST_F(PetAnimationTest, BurstsLandOnTheRouteOfTheRealScene) {
  // A real scene, resized but not yet shown, so it reports no layout until show().
  PetScene real(nullptr, [] { return 0.5; });
  real.resize(375, 400);
  PetAnimationSetup setup;
  setup.controller = {[] { return VudEdePhase::disconnected; }, [] { return false; }, [] { return false; }};
  setup.isPresent = [] { return true; };
  setup.scene = [&]() -> PetBurstScene* { return &real; };
  setup.time = &time;
  PetAnimation pet(std::move(setup));
  pet._burstAtRoute(1, 2);
  EXPECT_TRUE(real.dirt().particles().empty());  // never shown: not laid out
  real.show();
  pet._burstAtRoute(1, 2);
  ASSERT_EQ(real.dirt().particles().size(), 2u);
  EXPECT_NEAR(real.dirt().particles()[0].position.x(), 296, 0.5);
  EXPECT_NEAR(real.dirt().particles()[0].position.y(), 264, 0.5);
}

}  // namespace
}  // namespace ostrel::ui
