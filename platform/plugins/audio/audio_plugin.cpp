/*
 * Serves the audio channel's four methods by keeping numbered pools. Each pool holds the URL of
 * one WAV file whose header passed its check, and up to maxPlayers players of it. createPool
 * checks its arguments and the header, then makes minPlayers clips at once. start picks a player
 * through PlayerFor, restarts it at the given volume and stamps it with a new playback id, which
 * stop matches across every pool. Pool and playback ids come from two counters that start at 1 and
 * only grow, so no id is handed out twice.
 */
#include "platform/plugins/audio/audio_plugin.h"

#include <QUrl>
#include <QVariantMap>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/plugins/audio/media/media_module.h"
#include "platform/plugins/audio/wave_header.h"

namespace ostrel::platform::plugins {
namespace {

using engine::PluginResult;

constexpr char kLowLatency[] = "lowLatency";
constexpr qint64 kMostPlayers = 32;

PluginResult BadArguments(const QString& why) { return PluginResult::Error(QStringLiteral("bad_arguments"), why); }
PluginResult LoadFailed(const QString& why) { return PluginResult::Error(QStringLiteral("load_failed"), why); }

bool IsNumber(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
      return true;
    default:
      return false;
  }
}

// A whole number given as any numeric type (a UI may hand 1 as 1.0).
std::optional<qint64> IntegerOf(const QVariant& value) {
  if (!IsNumber(value)) return std::nullopt;
  const double number = value.toDouble();
  // Rejects fractions: 1.5 truncates to 1, which differs from 1.5, so nullopt; 1.0 converts back
  // unchanged and gives 1.
  if (number != static_cast<double>(static_cast<qint64>(number))) return std::nullopt;
  return static_cast<qint64>(number);
}

// Without the media module: loads, "plays" and ends at once, silently.
class SilentClip final : public SoundClip {
 public:
  void setSource(const QUrl&) override {}
  void setVolume(float) override {}
  void play() override {}
  void stop() override {}
  bool isPlaying() const override { return false; }
  bool failed() const override { return false; }
};

// Falls back to a silent clip when the media module cannot be loaded, so pools still work. A
// SilentClip never reports playing, so PlayerFor hands back the first player each time.
std::unique_ptr<SoundClip> MakeClip() {
  const MediaModule* module = mediaModule();
  return module != nullptr ? module->makeSoundClip() : std::make_unique<SilentClip>();
}

// One player: a sound clip and the playback it is on (0: none yet).
struct Player {
  std::unique_ptr<SoundClip> effect;
  // Playback ids start at 1, so 0 is never matched by Stop, which refuses ids below 1.
  qint64 playback = 0;
};

struct Pool {
  QUrl source;
  qint64 maxPlayers = 1;
  std::vector<Player> players;

  // The source is set as the player is made, so its clip starts loading at once.
  Player& Add() {
    Player player{MakeClip(), 0};
    player.effect->setSource(source);
    players.push_back(std::move(player));
    return players.back();
  }
};

class AudioPlugin final : public engine::Plugin {
 public:
  explicit AudioPlugin(engine::PluginChannel& channel) {
    // toMap gives an empty map for anything that is not a map, and an empty map fails each
    // method's checks with bad_arguments.
    channel.SetMethod("createPool", [this](const QVariant& arguments) { return CreatePool(arguments.toMap()); });
    channel.SetMethod("start", [this](const QVariant& arguments) { return Start(arguments.toMap()); });
    channel.SetMethod("stop", [this](const QVariant& arguments) { return Stop(arguments.toMap()); });
    channel.SetMethod("disposePool", [this](const QVariant& arguments) { return DisposePool(arguments.toMap()); });
  }

  // Stops every player before the pools and their clips are destroyed.
  ~AudioPlugin() override {
    for (auto& [id, pool] : pools_) {
      for (Player& player : pool.players) player.effect->stop();
    }
  }

 private:
  PluginResult CreatePool(const QVariantMap& arguments) {
    const QVariant source = arguments.value(QStringLiteral("source"));
    const QVariant mode = arguments.value(QStringLiteral("playerMode"));
    const std::optional<qint64> least = IntegerOf(arguments.value(QStringLiteral("minPlayers")));
    const std::optional<qint64> most = IntegerOf(arguments.value(QStringLiteral("maxPlayers")));
    if (source.typeId() != QMetaType::QString || source.toString().isEmpty()) {
      return BadArguments(QStringLiteral("source must be a URL"));
    }
    if (mode.typeId() != QMetaType::QString || mode.toString() != QLatin1String(kLowLatency)) {
      return BadArguments(QStringLiteral("playerMode must be \"lowLatency\""));
    }
    // A minPlayers or maxPlayers that is missing or not whole fails here too, because IntegerOf
    // gave nullopt; e.g. minPlayers 2 with maxPlayers 1, or maxPlayers 1000, fails.
    if (!least || !most || *least < 0 || *most < 1 || *least > *most || *most > kMostPlayers) {
      return BadArguments(QStringLiteral("need 0 <= minPlayers <= maxPlayers, 1 <= maxPlayers <= %1").arg(kMostPlayers));
    }
    const QUrl url(source.toString());
    // Only a file URL gives a local path for the header check.
    if (!url.isValid() || !url.isLocalFile()) return LoadFailed(QStringLiteral("the source is not a local file URL"));
    // An empty string means the header passed; any other text is the reason and is passed on in
    // the error.
    if (const QString problem = WaveHeaderProblem(url.toLocalFile()); !problem.isEmpty()) {
      return LoadFailed(QStringLiteral("cannot load the source: %1").arg(problem));
    }
    const qint64 id = nextPool_++;
    Pool& pool = pools_[id];
    pool.source = url;
    pool.maxPlayers = *most;
    for (qint64 i = 0; i < *least; ++i) pool.Add();  // loading starts now, ready by the first start
    return PluginResult::Value(id);
  }

  PluginResult Start(const QVariantMap& arguments) {
    Pool* pool = PoolOf(arguments);
    const QVariant volume = arguments.value(QStringLiteral("volume"));
    if (pool == nullptr) return BadArguments(QStringLiteral("unknown poolId"));
    // Written as a negated range test, so that NaN, which fails both comparisons, is refused too.
    if (!IsNumber(volume) || !(volume.toDouble() >= 0.0 && volume.toDouble() <= 1.0)) {
      return BadArguments(QStringLiteral("volume must be a number from 0 to 1"));
    }
    Player& player = PlayerFor(*pool);
    // A decode failure can only be seen here, because loading goes on after createPool has
    // returned.
    if (player.effect->failed()) {
      return LoadFailed(QStringLiteral("the source could not be decoded"));
    }
    // Stopping first makes a reused player start again and cuts off the playback it held.
    player.effect->stop();
    player.effect->setVolume(static_cast<float>(volume.toDouble()));
    player.effect->play();  // before the clip is loaded, plays once it is
    // The new id replaces the player's old one, so a later stop of the old id no longer reaches
    // this player.
    player.playback = nextPlayback_++;
    return PluginResult::Value(player.playback);
  }

  PluginResult Stop(const QVariantMap& arguments) {
    const std::optional<qint64> id = IntegerOf(arguments.value(QStringLiteral("playbackId")));
    // Any id below nextPlayback_ succeeds, even when its player was reused or its pool disposed:
    // no player then holds it and the loops do nothing.
    if (!id || *id < 1 || *id >= nextPlayback_) return BadArguments(QStringLiteral("unknown playbackId"));
    for (auto& [poolId, pool] : pools_) {
      for (Player& player : pool.players) {
        if (player.playback == *id) player.effect->stop();
      }
    }
    return PluginResult::Value();
  }

  PluginResult DisposePool(const QVariantMap& arguments) {
    const std::optional<qint64> id = IntegerOf(arguments.value(QStringLiteral("poolId")));
    // A missing or fractional poolId becomes end() and so counts as unknown.
    auto it = id ? pools_.find(*id) : pools_.end();
    if (it == pools_.end()) return BadArguments(QStringLiteral("unknown poolId"));
    for (Player& player : it->second.players) player.effect->stop();
    pools_.erase(it);
    return PluginResult::Value();
  }

  Pool* PoolOf(const QVariantMap& arguments) {
    const std::optional<qint64> id = IntegerOf(arguments.value(QStringLiteral("poolId")));
    auto it = id ? pools_.find(*id) : pools_.end();
    return it == pools_.end() ? nullptr : &it->second;
  }

  // A free player, else a new one while the pool may grow, else the one whose
  // playback started first (playback ids grow with time).
  static Player& PlayerFor(Pool& pool) {
    for (Player& player : pool.players) {
      if (!player.effect->isPlaying()) return player;
    }
    // With maxPlayers 2 and one busy player, the size 1 is below 2, so a second player is added;
    // at size 2 with both busy, the oldest is taken.
    if (static_cast<qint64>(pool.players.size()) < pool.maxPlayers) return pool.Add();
    Player* oldest = &pool.players.front();
    for (Player& player : pool.players) {
      // The smallest playback id marks the earliest start.
      if (player.playback < oldest->playback) oldest = &player;
    }
    return *oldest;
  }

  std::map<qint64, Pool> pools_;
  qint64 nextPool_ = 1;
  qint64 nextPlayback_ = 1;
};

}  // namespace

void RegisterAudioPlugin(engine::PluginRegistrar* registrar) {
  // A null registrar registers nothing.
  if (registrar == nullptr) return;
  registrar->AddPlugin(std::make_unique<AudioPlugin>(registrar->Channel()));
}

}  // namespace ostrel::platform::plugins
