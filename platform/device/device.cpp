/*
 * Reads the machine id file through user_files::ReadFile and hands its text on through GuidForm;
 * an absent file is a not_found error. GuidForm groups exactly 32 hex digits as 8-4-4-4-12 and
 * returns any other text trimmed.
 */
#include "platform/device/device.h"

#include <QRegularExpression>

namespace ostrel::platform::device {
namespace {

class SystemDeviceSource final : public DeviceSource {
 public:
  explicit SystemDeviceSource(QString machineIdPath) : _path(std::move(machineIdPath)) {}

  Result<QString> MachineGuid() const override {
    auto content = user_files::ReadFile(_path);
    if (!content) return std::unexpected(content.error());
    // The read succeeded but yielded no content: the file is absent.
    if (!*content) {
      return std::unexpected(Error{QStringLiteral("not_found"), _path + QStringLiteral(": no machine id")});
    }
    return GuidForm(QString::fromUtf8(**content));
  }

  // No device-information service on this system.
  Result<std::optional<QString>> DeviceIdentifier() const override { return std::optional<QString>(); }

 private:
  QString _path;
};

}  // namespace

QString GuidForm(const QString& machineId) {
  static const QRegularExpression hex32(QStringLiteral("^[0-9A-Fa-f]{32}$"));
  const QString text = machineId.trimmed();
  if (!hex32.match(text).hasMatch()) return text;
  // For example, 00112233445566778899aabbccddeeff becomes 00112233-4455-6677-8899-aabbccddeeff.
  return text.mid(0, 8) + '-' + text.mid(8, 4) + '-' + text.mid(12, 4) + '-' + text.mid(16, 4) + '-' + text.mid(20);
}

std::unique_ptr<DeviceSource> MakeSystemDeviceSource(QString machineIdPath) {
  return std::make_unique<SystemDeviceSource>(std::move(machineIdPath));
}

}  // namespace ostrel::platform::device
