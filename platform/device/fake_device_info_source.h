// A device-information source for tests: the facts, or a failure, set by the
// test; the calls are counted.
#pragma once

#include <optional>

#include "platform/device/device_info.h"

namespace ostrel::platform::device {

class FakeDeviceInfoSource final : public DeviceInfoSource {
 public:
  // Absent: reading fails.
  std::optional<WindowsDeviceInfo> info;
  mutable int calls = 0;

  user_files::Result<WindowsDeviceInfo> WindowsInfo() const override {
    ++calls;
    if (!info) return std::unexpected(user_files::Error{QStringLiteral("unavailable"), QStringLiteral("injected failure")});
    return *info;
  }
};

}  // namespace ostrel::platform::device
