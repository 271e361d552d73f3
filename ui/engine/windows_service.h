// The Ostrel service as the settings screen and the updater see it: the one
// pipe channel of the process and the service operations that are not about
// the tunnel.
#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/desktop/windows_service_channel.h"
#include "ui/foundation/json.h"

namespace ostrel::ui {

// The UI's view of the service's settings record.
struct WindowsServiceSettings {
  bool killSwitch = false;
  bool allowLan = false;

  // Each flag is true only for the JSON value true; a non-object reads as {}.
  static WindowsServiceSettings fromResult(const Json& result);

  bool operator==(const WindowsServiceSettings&) const = default;
};

class WindowsService {
 public:
  // The one channel of the process, created on first use.
  static const WindowsServiceChannel& channel();

  static QCoro::Task<WindowsServiceSettings> getSettings();
  // Sends only the flags given; answers the settings now in force.
  static QCoro::Task<WindowsServiceSettings> setSettings(std::optional<bool> killSwitch = std::nullopt,
                                                         std::optional<bool> allowLan = std::nullopt);
  // Hands a downloaded installer to the service. Fails with update_failed
  // "service did not accept the update" unless the reply's `accepted` is true.
  static QCoro::Task<void> installUpdate(QString path, QString sha256, QString version, qint64 build);
};

}  // namespace ostrel::ui
