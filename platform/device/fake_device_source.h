// A device source for tests: the GUID, the identifier and their failures are
// set by the test; the calls are counted.
#pragma once

#include "platform/device/device.h"

namespace ostrel::platform::device {

class FakeDeviceSource final : public DeviceSource {
 public:
  // Absent: the machine key cannot be opened.
  std::optional<QString> machineGuid;
  std::optional<QString> deviceIdentifier;
  bool failDeviceIdentifier = false;
  mutable int machineGuidCalls = 0;
  mutable int deviceIdentifierCalls = 0;

  Result<QString> MachineGuid() const override {
    ++machineGuidCalls;
    if (!machineGuid) return std::unexpected(Error{QStringLiteral("not_found"), QStringLiteral("no machine key")});
    return *machineGuid;
  }
  Result<std::optional<QString>> DeviceIdentifier() const override {
    ++deviceIdentifierCalls;
    if (failDeviceIdentifier) {
      return std::unexpected(Error{QStringLiteral("unavailable"), QStringLiteral("injected failure")});
    }
    return deviceIdentifier;
  }
};

}  // namespace ostrel::platform::device
