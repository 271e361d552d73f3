/*
 * Tests PetSfx through its private statics, which the fixture, as a friend, swaps for effects over
 * a virtual clock and a fake pool factory, and restores after each test. The fake logs every pool
 * operation with its virtual time in milliseconds, so each test states the whole sound history as
 * one expected list. Failures of create, start and stop can be switched on one operation at a
 * time, to check that they dispose the pool, are retried and never throw at the caller. A second
 * fixture keeps the production pool adapter and answers its plug-in channel methods from a table,
 * to check the arguments sent.
 */
#include "ui/pet/pet_sfx.h"

#include <gtest/gtest.h>

#include <QSysInfo>
#include <QUrl>
#include <QVariantMap>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/engine/plugin_channel.h"
#include "ui/foundation/pending_result.h"
#include "ui/foundation/platform_exception.h"
#include "ui/foundation/plugin_channels.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/pet/audio_pool_adapter.h"
#include "ui/pet/effect_lifecycle.h"

namespace ostrel::ui {

using namespace std::chrono_literals;
using platform::engine::PluginResult;
using Log = std::vector<std::string>;

namespace {

// The players as the test sees them: every pool operation lands in `log` with
// the virtual time in ms; failures are switched on per operation.
struct FakeAudio {
  // Set in SetUp to the fixture's clock; origin is its reading at that moment, so logged times
  // start at 0.
  VirtualTime* time = nullptr;
  WallClock::time_point origin;
  Log log;
  std::vector<PetSfxPoolRequest> requests;
  // How many of the next creations throw; each failing one is still recorded in requests first.
  int failCreates = 0;
  bool failStart = false;
  bool failStop = false;
  // Shared by all pools, so the ids of pop and thump interleave: pop 1, thump 2, pop 3.
  int nextPlayback = 1;

  void note(const std::string& what) {
    log.push_back(what + " at " + std::to_string((time->now() - origin) / 1ms));
  }
};

// The clip's base name; a source ending in pop.wav gives "pop".
std::string nameOf(const QString& source) { return QUrl(source).fileName().section('.', 0, 0).toStdString(); }

QCoro::Task<void> stopFake(FakeAudio* audio, std::string sound, int id) {
  // Throws before logging, so a failed stop leaves no "stop" line, only the dispose that follows
  // it.
  if (audio->failStop) throw PlatformException("stop_failed");
  audio->note("stop " + sound + " " + std::to_string(id));
  co_return;
}

class FakePool final : public PetSfxPool {
 public:
  FakePool(FakeAudio* audio, std::string sound) : _audio(audio), _sound(std::move(sound)) {}

  QCoro::Task<PetSfxStop> start(double volume) override {
    // Fails before an id is taken, so the next successful start still gets the next unused id.
    if (_audio->failStart) throw PlatformException("start_failed");
    const int id = _audio->nextPlayback++;
    _audio->note("start " + _sound + " " + std::to_string(id) + " " + QString::number(volume).toStdString());
    // The stop action names the playback by the same sound and id as its "start" line.
    co_return [audio = _audio, sound = _sound, id] { return stopFake(audio, sound, id); };
  }
  QCoro::Task<void> dispose() override {
    _audio->note("dispose " + _sound);
    co_return;
  }

 private:
  FakeAudio* _audio;
  std::string _sound;
};

QCoro::Task<std::shared_ptr<PetSfxPool>> createFake(FakeAudio* audio, PetSfxPoolRequest request) {
  // Recorded before any failure, so requests counts attempts, not pools.
  audio->requests.push_back(request);
  if (audio->failCreates > 0) {
    --audio->failCreates;
    throw PlatformException("load_failed");
  }
  audio->note("create " + nameOf(request.source));
  co_return std::make_shared<FakePool>(audio, nameOf(request.source));
}

// A step that completes only when the gate does; once queued, it holds back every later step of
// that effect.
QCoro::Task<void> waitFor(PendingResult<void> gate) {
  auto open = gate.result();
  co_await open;
}

}  // namespace

class PetSfxTest : public testing::QtAppTest {
 protected:
  void SetUp() override {
    testing::useBuildAssetFolder();
    audio.time = &time;
    audio.origin = time.now();
    // The statics outlive each test; saving them here and restoring them in TearDown keeps one
    // test's factories and predicate out of the next.
    _saved = {PetSfx::_newPop, PetSfx::_newThump, PetSfx::_enabledPredicate};
    useFactory([audio = &audio](PetSfxPoolRequest request) { return createFake(audio, std::move(request)); });
  }
  void TearDown() override {
    // Dropping the effects makes the next test build new ones, with empty queues and no pool.
    PetSfx::_pop.reset();
    PetSfx::_thump.reset();
    std::tie(PetSfx::_newPop, PetSfx::_newThump, PetSfx::_enabledPredicate) = _saved;
  }

  // Effects as production makes them, over `factory` and the virtual time.
  void useFactory(PetSfxPoolFactory factory) {
    // An existing effect keeps its factory, so both are dropped and the next call builds them over
    // this one.
    PetSfx::_pop.reset();
    PetSfx::_thump.reset();
    PetSfx::_newPop = [this, factory] {
      // Same asset, volume and cut-off as production, but timed by the fixture's virtual clock.
      return std::make_shared<PetSfx::EffectLifecycle>("pet/pop.wav", 0.5, 140ms, factory, time);
    };
    PetSfx::_newThump = [this, factory] {
      return std::make_shared<PetSfx::EffectLifecycle>("pet/thump.wav", 0.7, 220ms, factory, time);
    };
  }
  void useAudioPlugin() { useFactory(&PetSfx::AudioPoolAdapter::create); }
  static void setEnabled(std::function<bool(QStringView)> predicate) { PetSfx::_enabledPredicate = predicate; }
  static bool productionEnabled(QStringView platform) { return PetSfx::_productionPetSfxEnabled(platform); }
  // Holds the pop's queue until `gate` completes.
  static void holdPopQueue(PendingResult<void> gate) {
    // Needs the pop effect to exist, so a test calls pop() first; the returned task is dropped,
    // but the step stays queued.
    auto held = PetSfx::_pop->_enqueue([gate] { return waitFor(gate); });
  }

  // Runs the call to completion, that is, until the playback was started or given up.
  static void pop() { testing::awaitTask(PetSfx::pop()); }
  static void thump() { testing::awaitTask(PetSfx::thump()); }
  static std::string source(const char* asset) {
    // The URL that production puts in the request for this asset.
    return QUrl::fromLocalFile(assetPath(asset)).toString().toStdString();
  }

  VirtualTime time;
  FakeAudio audio;

 private:
  std::tuple<PetSfx::EffectFactory, PetSfx::EffectFactory, std::function<bool(QStringView)>> _saved;
};

namespace {

// Pop and thump start at 0, and each later pop first stops the one sounding. The last pop starts
// at 40 and is cut off at 40 + 140 = 180, and thump at 0 + 220 = 220.
TEST_F(PetSfxTest, EachEffectSoundsOnceAtATimeAndIsCutOff) {
  pop();
  thump();
  time.advance(20ms);
  pop();
  time.advance(20ms);
  pop();
  time.advance(500ms);
  EXPECT_EQ(audio.log, (Log{"create pop at 0", "start pop 1 0.5 at 0", "create thump at 0", "start thump 2 0.7 at 0",
                            "stop pop 1 at 20", "start pop 3 0.5 at 20", "stop pop 3 at 40", "start pop 4 0.5 at 40",
                            "stop pop 4 at 180", "stop thump 2 at 220"}));
  // Two requests for three pops and a thump: each pool is kept across playbacks.
  ASSERT_EQ(audio.requests.size(), 2u);  // one pool per effect, kept
  const struct {
    const char* asset;
  } effects[] = {{"pet/pop.wav"}, {"pet/thump.wav"}};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(effects[i].asset);
    EXPECT_EQ(audio.requests[i].source.toStdString(), source(effects[i].asset));
    EXPECT_EQ(audio.requests[i].playerMode, "lowLatency");
    EXPECT_EQ(audio.requests[i].minPlayers, 1);
    EXPECT_EQ(audio.requests[i].maxPlayers, 1);
  }
}

// Playback 1 arms its cut-off for 140 with generation 1, and at 140 finish(1) queues behind the
// second pop. At 150 the gate opens: the second pop becomes generation 2, stops 1 and starts 2,
// and finish(1) then does nothing. So pop 2 is cut off only at 150 + 140 = 290.
TEST_F(PetSfxTest, ACutOffQueuedBehindANewPlaybackLeavesItSounding) {
  pop();
  PendingResult<void> gate;
  holdPopQueue(gate);
  time.advance(100ms);
  auto second = PetSfx::pop();  // waits behind the held step
  time.advance(40ms);           // the first cut-off fires and queues behind it
  time.advance(10ms);
  gate.complete();
  testing::awaitTask(std::move(second));
  time.advance(100ms);
  EXPECT_EQ(audio.log, (Log{"create pop at 0", "start pop 1 0.5 at 0", "stop pop 1 at 150", "start pop 2 0.5 at 150"}));
  time.advance(40ms);
  EXPECT_EQ(audio.log.back(), "stop pop 2 at 290");
}

TEST_F(PetSfxTest, AFailedPoolCreationIsSilentAndTriedAgain) {
  audio.failCreates = 1;
  EXPECT_NO_THROW(pop());
  // The failed creation leaves neither a log line nor an exception.
  EXPECT_EQ(audio.log, Log{});
  pop();
  // Both attempts were recorded; the second made the pool and started playback 1.
  EXPECT_EQ(audio.requests.size(), 2u);
  EXPECT_EQ(audio.log, (Log{"create pop at 0", "start pop 1 0.5 at 0"}));
}

TEST_F(PetSfxTest, AFailedStartDisposesThePoolAndTheNextCallMakesAFreshOne) {
  audio.failStart = true;
  EXPECT_NO_THROW(pop());
  audio.failStart = false;
  time.advance(10ms);
  pop();
  // The failed start took no id, so the first playback to start is still 1, on a pool created at
  // 10.
  EXPECT_EQ(audio.log, (Log{"create pop at 0", "dispose pop at 0", "create pop at 10", "start pop 1 0.5 at 10"}));
}

TEST_F(PetSfxTest, AFailedStopResetsThePool) {
  pop();
  audio.failStop = true;
  // The cut-off at 140 finds the stop throwing, so the pool is disposed at 140 and the pop at 200
  // creates a new one.
  time.advance(200ms);  // the cut-off's stop fails: the pool goes
  audio.failStop = false;
  pop();
  EXPECT_EQ(audio.log, (Log{"create pop at 0", "start pop 1 0.5 at 0", "dispose pop at 140", "create pop at 200",
                            "start pop 2 0.5 at 200"}));
  // A stop that fails when a new playback replaces the old one: reset, then a fresh pool at once.
  audio.failStop = true;
  EXPECT_NO_THROW(pop());
  audio.failStop = false;
  // The line at index 5 is the dispose, 6 a create at 200 and 7 the start; the failed stop of
  // playback 2 wrote no line.
  EXPECT_EQ(audio.log.size(), 8u);
  EXPECT_EQ(audio.log[5], "dispose pop at 200");
  EXPECT_EQ(audio.log[7], "start pop 3 0.5 at 200");
}

TEST_F(PetSfxTest, SilentWhereThePlatformDoesNotAllowIt) {
  EXPECT_FALSE(productionEnabled(u"android"));
  EXPECT_TRUE(productionEnabled(u"windows"));
  // Holds on any host whose product type is not "android".
  EXPECT_TRUE(productionEnabled(QSysInfo::productType()));
  // With the predicate answering false, neither effect asks for a pool.
  setEnabled([](QStringView) { return false; });
  pop();
  thump();
  EXPECT_TRUE(audio.requests.empty());
}

// The production pool over a stand-in of the audio plug-in's channel.
class PetSfxAudioPluginTest : public PetSfxTest {
 protected:
  void SetUp() override {
    PetSfxTest::SetUp();
    // The production adapter, over the channel installed below, replaces the fake factory.
    useAudioPlugin();
    for (const char* method : {"createPool", "start", "stop", "disposePool"}) {
      // Each call is recorded with its arguments; a method without a table entry answers an empty
      // value.
      channel.SetMethod(method, [this, method](const QVariant& arguments) {
        calls.push_back({method, arguments.toMap()});
        if (auto it = answers.find(method); it != answers.end()) return it->second;
        return PluginResult::Value();
      });
    }
    // 7 becomes the pool id and 9 the playback id, which later calls must carry.
    answers["createPool"] = PluginResult::Value(7);
    answers["start"] = PluginResult::Value(qint64(9));
    installPluginChannel(kAudioPlugin, &channel);
  }
  void TearDown() override {
    // Uninstalled before the base teardown drops the effects.
    installPluginChannel(kAudioPlugin, nullptr);
    PetSfxTest::TearDown();
  }

  std::vector<std::string> methods() const {
    std::vector<std::string> names;
    for (const auto& [method, arguments] : calls) names.push_back(method);
    return names;
  }

  platform::engine::PluginChannel channel;
  std::map<std::string, PluginResult> answers;
  std::vector<std::pair<std::string, QVariantMap>> calls;
};

TEST_F(PetSfxAudioPluginTest, CreatesStartsAndStopsThroughTheChannel) {
  pop();
  // Exactly the 140 ms cut-off, so the stop is the third call.
  time.advance(140ms);
  ASSERT_EQ(methods(), (std::vector<std::string>{"createPool", "start", "stop"}));
  EXPECT_EQ(calls[0].second, (QVariantMap{{"source", QString::fromStdString(source("pet/pop.wav"))},
                                          {"playerMode", "lowLatency"},
                                          {"minPlayers", 1},
                                          {"maxPlayers", 1}}));
  EXPECT_EQ(calls[1].second.value("poolId").toLongLong(), 7);
  EXPECT_EQ(calls[1].second.value("volume").toDouble(), 0.5);
  EXPECT_EQ(calls[2].second.value("playbackId").toLongLong(), 9);
}

TEST_F(PetSfxAudioPluginTest, PlugInFailuresDisposeOrRetryButNeverReachTheCaller) {
  // A non-id answer makes the creation fail: no start follows, and the second pop creates again.
  answers["createPool"] = PluginResult::Value("not an id");
  EXPECT_NO_THROW(pop());
  answers["createPool"] = PluginResult::Value(7);
  // The start error disposes pool 7, which the call list shows as its last entry.
  answers["start"] = PluginResult::Error("load_failed", "could not decode");
  EXPECT_NO_THROW(pop());
  EXPECT_EQ(methods(), (std::vector<std::string>{"createPool", "createPool", "start", "disposePool"}));
  EXPECT_EQ(calls[3].second.value("poolId").toLongLong(), 7);
  // With no channel installed, the thump's failure is still swallowed.
  installPluginChannel(kAudioPlugin, nullptr);  // no plug-in at all
  EXPECT_NO_THROW(thump());
}

}  // namespace
}  // namespace ostrel::ui
