#pragma once

// A quick check that a file is a WAV clip the sound players can decode, so a
// pool can refuse a bad source at once (the players load asynchronously).

#include <QString>

namespace ostrel::platform::plugins {

// Empty when `path` is a readable RIFF/WAVE file with a PCM or float format
// chunk (8, 16, 24 or 32 bits, 1 to 8 channels) and a data chunk; else why not.
QString WaveHeaderProblem(const QString& path);

}  // namespace ostrel::platform::plugins
