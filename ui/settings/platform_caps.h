// What this platform offers, as the backend calls and the prompts ask it.
#pragma once

#include <QString>

namespace ostrel::ui {

class PlatformCaps {
 public:
  // The platform name that the backend calls carry.
  static QString apiNameOrOther() { return QStringLiteral("windows"); }
  // The desktop has no push messages.
  static bool hasPush() { return false; }
};

}  // namespace ostrel::ui
