// Account: the device identity. The id is derived once from the machine GUID
// through a salted hash, so a reinstallation presents the same id without
// sending the GUID; without a GUID it is random. Once stored it never changes.
#include <QRegularExpression>
#include <qcoro/qcorofuture.h>

#include "ui/account/account.h"
#include "ui/account/account_state.h"
#include "ui/foundation/crypto.h"
#include "ui/foundation/debug_log.h"
#include "ui/foundation/ostrel_root.h"
#include "ui/foundation/pool_task.h"
#include "ui/foundation/preference_keys.h"

namespace ostrel::ui {

using namespace account_detail;
using prefkeys::name;

namespace {

// The same in every installation, so one machine always gives one id.
constexpr char kDeviceHashSalt[] = "kelmo.hwtag.q7zx";

std::shared_ptr<const platform::device::DeviceSource> deviceSource() {
  if (state().deviceSource) return state().deviceSource;
  static const std::shared_ptr<const platform::device::DeviceSource> system =
      platform::device::MakeSystemDeviceSource(underOstrelRoot(QStringLiteral("/etc/machine-id")));
  return system;
}

QCoro::Task<void> writeDeviceIdInBackground(QString id) {
  try {
    auto write = prefs().setString(name(prefkeys::kDeviceId), id);
    co_await write;
  } catch (...) {
    debugLog(QStringLiteral("device id write failed"), errorText(std::current_exception()));
  }
}

}  // namespace

QCoro::Task<void> Account::initDeviceId() {
  if (!prefkeys::read(prefs(), prefkeys::kDeviceId).value_or(QString()).isEmpty()) co_return;
  try {
    auto machine = _windowsMachineId();
    const QString guid = co_await machine;
    if (!guid.isEmpty()) {
      auto write = prefs().setString(name(prefkeys::kDeviceId), stableDeviceHash(guid));
      co_await write;
      co_return;
    }
  } catch (...) {
    // The random id takes over.
  }
  auto write = prefs().setString(name(prefkeys::kDeviceId), _randomHex());
  co_await write;
}

QString Account::deviceId() {
  const QString stored = prefkeys::read(prefs(), prefkeys::kDeviceId).value_or(QString());
  if (!stored.isEmpty()) return stored;
  const QString id = _randomHex();
  writeDeviceIdInBackground(id);  // the copy in memory holds it at once
  return id;
}

QString Account::deviceName() { return QStringLiteral("Windows \u00B7 ") + deviceId().left(4); }

QString Account::stableDeviceHash(const QString& guid) {
  return sha256Hex((QString::fromLatin1(kDeviceHashSalt) + ':' + guid).toUtf8()).left(32);
}

QString Account::normalizeGuid(const QString& text) {
  static const QRegularExpression guid(QStringLiteral(
      "^\\{?([0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12})\\}?$"));
  const QRegularExpressionMatch match = guid.match(text.trimmed());
  return match.hasMatch() ? match.captured(1).toLower() : QString();
}

QCoro::Task<QString> Account::_windowsMachineId() {
  auto source = deviceSource();
  // File work runs on a worker; the source's calls never throw.
  auto lookup = runOnPool([source]() -> QString {
    if (auto machine = source->MachineGuid()) {
      const QString guid = normalizeGuid(*machine);
      if (!guid.isEmpty()) return guid;
    }
    auto identifier = source->DeviceIdentifier();
    if (!identifier || !*identifier) return QString();
    return normalizeGuid(**identifier);
  });
  co_return co_await lookup;
}

QString Account::_randomHex() { return QString::fromLatin1(secureRandomBytes(16).toHex()); }

}  // namespace ostrel::ui
