/*
 * Checks that PreferFfmpegMediaBackend sets QT_MEDIA_BACKEND to "ffmpeg" only when it is unset,
 * and keeps a value already there.
 */
#include "platform/plugins/audio/media_backend.h"

#include <gtest/gtest.h>

namespace ostrel::platform::plugins {
namespace {

// Unset, the variable becomes "ffmpeg"; a value already there is kept.
TEST(MediaBackendTest, FfmpegUnlessChosenAlready) {
  // Saves the value and whether it was set, so that the end can restore or unset it for later
  // tests in this process.
  const QByteArray before = qgetenv(kMediaBackendVariable);
  const bool hadBefore = qEnvironmentVariableIsSet(kMediaBackendVariable);

  qunsetenv(kMediaBackendVariable);
  EXPECT_TRUE(PreferFfmpegMediaBackend());
  EXPECT_EQ(qgetenv(kMediaBackendVariable), "ffmpeg");

  qputenv(kMediaBackendVariable, "gstreamer");
  EXPECT_FALSE(PreferFfmpegMediaBackend());
  EXPECT_EQ(qgetenv(kMediaBackendVariable), "gstreamer");

  if (hadBefore) {
    qputenv(kMediaBackendVariable, before);
  } else {
    qunsetenv(kMediaBackendVariable);
  }
}

}  // namespace
}  // namespace ostrel::platform::plugins
