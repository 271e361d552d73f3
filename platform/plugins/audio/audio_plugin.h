#pragma once

// The audio playback plug-in: pools of low-latency players for short clips.
//
// Channel "audio" (arguments are maps; ids are integers; arguments of the
// wrong shape, and a pool or playback id never handed out, fail with
// "bad_arguments"):
//   createPool({source, playerMode, minPlayers, maxPlayers}) -> poolId
//     source: a local file URL of a WAV file; playerMode: "lowLatency";
//     0 <= minPlayers <= maxPlayers, 1 <= maxPlayers <= 32. A source that
//     cannot be loaded fails with "load_failed".
//   start({poolId, volume}) -> playbackId
//     volume 0..1; plays on a free player of the pool, else on the one that
//     started first (cutting that playback off). A player whose clip failed
//     to decode fails with "load_failed".
//   stop({playbackId}): a playback that has already ended, been cut off or
//     been disposed of is fine.
//   disposePool({poolId}): stops and releases the pool's players.
// Without an audio device the players still load and "play" silently.

#include "platform/engine/engine.h"

namespace ostrel::platform::plugins {

// Registration name of the plug-in for audio playback.
inline constexpr char kAudioPluginName[] = "audio";

void RegisterAudioPlugin(engine::PluginRegistrar* registrar);

}  // namespace ostrel::platform::plugins
