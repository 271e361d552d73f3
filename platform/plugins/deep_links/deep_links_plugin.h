#pragma once

// The deep-link plug-in: the link the program was launched with, the links of
// later launches that running instances hand over, and the hand-over itself.
// A launch handed over brings the window forward (restored, shown, focused).
//
// Channel "deep_links":
//   getInitialLink() -> the link among this process's launch arguments, or null
//   event "launch" (QStringList): the arguments of a launch handed over, in order
//   event "link" (QString): the link of a launch handed over, when it has one

#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/engine.h"

namespace ostrel::platform::plugins {

inline constexpr char kDeepLinksPluginName[] = "deep_links";

void RegisterDeepLinksPlugin(engine::PluginRegistrar* registrar);

// Hands the current launch (this process's arguments after the program name)
// over to the instance already running in this log-on session; true when that
// instance acknowledged it.
bool HandOverToRunningInstance();

// The first argument that is an absolute URI with a scheme of two or more
// letters (so "C:\\dir" and "--flag" are not links).
std::optional<QString> LinkAmong(const QStringList& arguments);

// Launch arguments as the UI sees them: UTF-8, an argument that is not valid
// UTF-8 becoming an empty string.
QStringList ArgumentsToStrings(const std::vector<std::string>& arguments);

}  // namespace ostrel::platform::plugins
