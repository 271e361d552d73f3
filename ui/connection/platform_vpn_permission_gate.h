// The operating system's permissions that a connect may need beyond the
// service's own consent. This platform asks for none: a tunnel shows no
// notification that needs the user's leave.
#pragma once

#include <qcoro/qcorotask.h>

namespace ostrel::ui {

class PlatformVpnPermissionGate {
 public:
  // Whether this platform needs the notification permission for a tunnel.
  static constexpr bool needsNotificationPermission() { return false; }
  // Asks for the notification permission where it is needed and denied.
  static QCoro::Task<void> requestNotificationIfNeeded() { co_return; }
};

}  // namespace ostrel::ui
