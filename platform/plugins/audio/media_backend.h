#pragma once

// The process has one multimedia back-end, chosen when Qt Multimedia is first
// used, and the audio plug-in's sounds share it with the cartoon clips' video
// player. On this OS that is FFmpeg's: Qt 6.4 tries GStreamer first, which
// without its plug-in packages cannot decode the clips. A Windows build keeps
// its own back-end.

#include <QByteArray>
#include <QtGlobal>

namespace ostrel::platform::plugins {

inline constexpr char kMediaBackendVariable[] = "QT_MEDIA_BACKEND";

// Sets QT_MEDIA_BACKEND to "ffmpeg" unless it is set already (a user's or a
// test's choice stays). Call before the application object exists. Answers
// whether it set the variable.
inline bool PreferFfmpegMediaBackend() {
  if (!qEnvironmentVariableIsEmpty(kMediaBackendVariable)) return false;
  return qputenv(kMediaBackendVariable, QByteArray("ffmpeg"));
}

}  // namespace ostrel::platform::plugins
