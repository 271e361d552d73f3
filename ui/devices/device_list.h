// The account's device list as the device screens read the backend's answer,
// the rules for how a device is shown (icon, title) and the removal of one
// device for a captured session. The TV devices screen reads the same.
#pragma once

#include <QString>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

#include "ui/account/account.h"
#include "ui/foundation/icons.h"
#include "ui/foundation/json.h"

namespace ostrel::ui {

class AppLocalizations;

// One entry of the answer's `devices`.
struct DeviceRecord {
  QString deviceId;             // "" when absent
  std::optional<QString> name;  // trimmed; none when absent or blank
  bool active = false;          // only for the JSON boolean true
  bool current = false;         // only for the JSON boolean true

  bool operator==(const DeviceRecord&) const = default;
};

struct DeviceList {
  // In the backend's order; entries that are no objects are left out.
  std::vector<DeviceRecord> devices;
  // The answer's `limit` truncated to an integer, 1 when absent; whether it
  // was given (the session keeps its own limit when not).
  qint64 limit = 1;
  bool limitGiven = false;
  // The answer's `tier`, "free" when absent; whether it was given.
  QString tier = QStringLiteral("free");
  bool tierGiven = false;

  // The first device marked current, or null.
  const DeviceRecord* currentDevice() const;
  // How many entries the answer's `devices` held that are objects.
  int count() const { return static_cast<int>(devices.size()); }
};

// Reads an answer of listDevices; anything that is not an object reads as an
// empty list with the defaults.
DeviceList readDeviceList(const Json& answer);

// A limit from this value up means the account has none.
inline constexpr qint64 kUnlimitedDevices = 999;

// The leading icon of a device row: a Windows laptop when the trimmed name
// begins with "Windows" (case as written), else a phone for the current
// device, else a generic device.
Icon deviceIcon(const DeviceRecord& device);
// 0xFF19B895 when active, 0xFFA8BBC9 when not.
QRgb deviceIconColour(const DeviceRecord& device);
// The name; nameless: "This device" for the current device, "Devices" for another.
QString deviceTitle(const DeviceRecord& device, const AppLocalizations& texts);

// Loads the session's device list: none when the request failed (logged under
// `logTag`) or when the session is no longer the current one once the backend
// answered (that answer is not this account's list).
QCoro::Task<std::optional<DeviceList>> fetchDeviceList(AccountSessionSnapshot session, QString logTag);

enum class DeviceDeleteOutcome { deleted, failed, staleSession };

// "DeviceDeleteOutcome." and the value's name.
QString toString(DeviceDeleteOutcome outcome);

// Removes one device with the session's token: `staleSession` when the
// session is no longer the current one once the backend answered, whatever it
// said; else `deleted` when the backend confirmed it and `failed` when not.
QCoro::Task<DeviceDeleteOutcome> deleteDeviceForSession(AccountSessionSnapshot session, QString deviceId);

// Brings the session's device-blocked flag in line with a freshly loaded list:
// the current device's `active` decides; no device marked current stores
// nothing. The limit and the tier go along only when the answer gave them.
QCoro::Task<void> syncDeviceBlocked(AccountSessionSnapshot session, DeviceList list);

}  // namespace ostrel::ui
