// The UI's one debug-log helper: each line is a component or context prefix, a
// colon and the text ("tray update failed: <error>"). Lines go to Qt's debug
// output; tests capture them with setDebugLogSink. Never pass secrets.
#pragma once

#include <QString>
#include <exception>
#include <functional>

namespace ostrel::ui {

// Writes "<component>: <text>"; a component that already ends in ": " is not
// given a second one.
void debugLog(const QString& component, const QString& text);

// The text of a failure for a log line: a PlatformException or
// MissingPluginException as its what(), other std::exceptions by what(),
// anything else "unknown error".
QString errorText(std::exception_ptr failure);

using DebugLogSink = std::function<void(const QString& line)>;
// Replaces where lines go (null: back to Qt's debug output); answers the previous sink.
DebugLogSink setDebugLogSink(DebugLogSink sink);

}  // namespace ostrel::ui
