// Where the machine's identity comes from. On Windows the machine GUID is the
// registry value "MachineGuid" and a device-information service reports a
// device identifier; here the GUID is the machine id file (32 hex digits,
// handed on in the 8-4-4-4-12 form) and no device-information service exists.
#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "platform/user_files/user_files.h"

namespace ostrel::platform::device {

using Error = user_files::Error;
template <class T>
using Result = user_files::Result<T>;

class DeviceSource {
 public:
  virtual ~DeviceSource() = default;
  // The machine GUID as stored ("" when the value is absent); fails when the
  // machine key cannot be opened or read.
  virtual Result<QString> MachineGuid() const = 0;
  // This installation's device identifier from the device-information
  // service; none when the service has none.
  virtual Result<std::optional<QString>> DeviceIdentifier() const = 0;
};

// The machine id file at `machineIdPath` (the caller places it under the
// root); the device-information service answers none.
std::unique_ptr<DeviceSource> MakeSystemDeviceSource(QString machineIdPath);

// 32 hex digits (blanks around them allowed) in the 8-4-4-4-12 form; any
// other text comes back trimmed and unchanged.
QString GuidForm(const QString& machineId);

}  // namespace ostrel::platform::device
