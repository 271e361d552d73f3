/*
 * Captures debug lines through a sink and then restores the previous one, checking both prefix
 * forms and the error text of three kinds of failure.
 */
#include "ui/foundation/debug_log.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <stdexcept>

#include "ui/foundation/platform_exception.h"

namespace ostrel::ui {
namespace {

TEST(DebugLogTest, LinesCarryTheirPrefixAndTheErrorText) {
  QStringList lines;
  const DebugLogSink previous = setDebugLogSink([&](const QString& line) { lines << line; });
  debugLog("windows_updater", "manifest fetched");
  // The prefix already ends in ": ", so none is added before the exception's text.
  debugLog("process exit report interrupted: ",
           errorText(std::make_exception_ptr(PlatformException("pipe_closed", "gone"))));
  debugLog("tray update failed", errorText(std::make_exception_ptr(std::runtime_error("no icon"))));
  // An int is not a std::exception, so its text is "unknown error".
  debugLog("step", errorText(std::make_exception_ptr(42)));
  setDebugLogSink(previous);
  EXPECT_EQ(lines, (QStringList{"windows_updater: manifest fetched",
                                "process exit report interrupted: PlatformException(pipe_closed, gone)",
                                "tray update failed: no icon", "step: unknown error"}));
}

}  // namespace
}  // namespace ostrel::ui
