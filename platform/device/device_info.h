// What a support report says of the running system. On Windows these are the
// registry values ProductName, DisplayVersion and EditionID under
// SOFTWARE\Microsoft\Windows NT\CurrentVersion and the running build; here
// they come from the os-release file (NAME, VERSION and VARIANT; build 0).
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

#include "platform/user_files/user_files.h"

namespace ostrel::platform::device {

struct WindowsDeviceInfo {
  qint64 buildNumber = 0;  // 0 when the system has none
  QString displayVersion;
  QString editionId;
  QString productName;

  bool operator==(const WindowsDeviceInfo&) const = default;
};

class DeviceInfoSource {
 public:
  virtual ~DeviceInfoSource() = default;
  // Fails when the system's description cannot be read.
  virtual user_files::Result<WindowsDeviceInfo> WindowsInfo() const = 0;
};

// An os-release file larger than this is refused unread.
inline constexpr qint64 kMaxOsReleaseBytes = 64 * 1024;

// The os-release file at `osReleasePath` (the caller places it under the
// root). The file is a system file that is commonly a link, so links are
// followed; anything but a regular file is refused.
std::unique_ptr<DeviceInfoSource> MakeSystemDeviceInfoSource(QString osReleasePath);

// The facts of an os-release text: NAME, VERSION and VARIANT with their quotes
// and escapes undone; other keys, comments and malformed lines are skipped.
// Fails on a text above kMaxOsReleaseBytes.
user_files::Result<WindowsDeviceInfo> ParseOsRelease(const QByteArray& text);

// The Windows product name as reported for `build`: the registry still says
// "Windows 10" on Windows 11, so from build 22000 on every "10" reads "11".
QString WindowsProductName(const QString& registryName, qint64 build);

}  // namespace ostrel::platform::device
