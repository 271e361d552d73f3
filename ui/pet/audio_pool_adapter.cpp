/*
 * Turns the audio plug-in's channel calls into a PetSfxPool. createPool answers a pool id that the
 * adapter keeps, each start answers a playback id wrapped in a stop action, and dispose releases
 * the pool. Plug-in failures surface from the awaited calls.
 */
#include "ui/pet/audio_pool_adapter.h"

#include <QVariantMap>

#include "ui/foundation/platform_exception.h"
#include "ui/foundation/plugin_channels.h"

namespace ostrel::ui {
namespace {

// The plug-in answers ids as integers.
qint64 idOf(const QVariant& answer, const char* what) {
  // Only the four integer meta-types count as an id; any other answer, such as a string or a
  // double, throws "bad_result" naming what was expected.
  switch (answer.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      return answer.toLongLong();
    default:
      throw PlatformException(QStringLiteral("bad_result"), QStringLiteral("the audio plug-in answered no %1").arg(what));
  }
}

QCoro::Task<void> stopPlayback(qint64 playbackId) {
  // The playback id is the only thing needed to stop a sound, so stopping needs no pool or
  // adapter.
  auto call = invokePlugin(kAudioPlugin, QStringLiteral("stop"), QVariantMap{{QStringLiteral("playbackId"), playbackId}});
  co_await call;
}

}  // namespace

QCoro::Task<std::shared_ptr<PetSfxPool>> PetSfx::AudioPoolAdapter::create(PetSfxPoolRequest request) {
  auto call = invokePlugin(kAudioPlugin, QStringLiteral("createPool"),
                           QVariantMap{{QStringLiteral("source"), request.source},
                                       {QStringLiteral("playerMode"), request.playerMode},
                                       {QStringLiteral("minPlayers"), request.minPlayers},
                                       {QStringLiteral("maxPlayers"), request.maxPlayers}});
  const QVariant answer = co_await call;
  // A malformed answer throws here, after the plug-in has answered, so no adapter is made for it.
  co_return std::make_shared<AudioPoolAdapter>(idOf(answer, "pool id"));
}

QCoro::Task<PetSfxStop> PetSfx::AudioPoolAdapter::start(double volume) {
  auto call = invokePlugin(kAudioPlugin, QStringLiteral("start"),
                           QVariantMap{{QStringLiteral("poolId"), _poolId}, {QStringLiteral("volume"), volume}});
  const QVariant answer = co_await call;
  const qint64 playbackId = idOf(answer, "playback id");
  // The stop action captures just the playback id, not the adapter, and each call to it sends a
  // fresh "stop" for that id.
  co_return PetSfxStop([playbackId] { return stopPlayback(playbackId); });
}

QCoro::Task<void> PetSfx::AudioPoolAdapter::dispose() {
  auto call = invokePlugin(kAudioPlugin, QStringLiteral("disposePool"), QVariantMap{{QStringLiteral("poolId"), _poolId}});
  co_await call;
}

}  // namespace ostrel::ui
