/*
 * Reads the account's device-list answer leniently into a DeviceList, skipping malformed entries
 * and clamping numbers. It also supplies the icon, colour and title of a device record. The
 * coroutines fetch the list, delete a device and store the current device's blocked state, each
 * for a session snapshot. The fetch and delete coroutines check the session only after their
 * request returns, so a result that belongs to a session no longer current is dropped or marked
 * stale.
 */
#include "ui/devices/device_list.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/api/api_client.h"
#include "ui/foundation/debug_log.h"
#include "ui/l10n/app_localizations.h"
#include "ui/records/lenient_json.h"
#include "ui/theme/pet_theme.h"

namespace ostrel::ui {
namespace {

// A text member as text (a number as its text form, for ids sent as numbers);
// none for anything else.
std::optional<QString> textOf(const Json* value) {
  // An absent member, and any type other than string or number, gives none.
  if (value == nullptr) return std::nullopt;
  if (value->is_string() || value->is_number()) return jsonTextForm(*value);
  return std::nullopt;
}

// A number truncated towards zero and held in the 64-bit range; none for
// anything that is not a finite number.
std::optional<qint64> truncatedInt(const Json* value) {
  if (value == nullptr) return std::nullopt;
  // Signed integers are taken as they are. Unsigned values above the qint64 maximum are clamped,
  // so 2^63 gives 9223372036854775807.
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<qint64>();
  if (value->is_number_unsigned()) {
    const auto n = value->get<std::uint64_t>();
    return n > std::uint64_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(n);
  }
  if (value->is_number_float()) {
    const double n = value->get<double>();
    // NaN and the infinities give none, so a limit sent that way counts as not given.
    if (!std::isfinite(n)) return std::nullopt;
    constexpr double kTop = 9.2e18;  // inside qint64, clear of the rounding at its edge
    // Truncation is towards zero: 3.9 gives 3, -3.9 gives -3, and 1e30 gives 9200000000000000000.
    return static_cast<qint64>(std::trunc(std::clamp(n, -kTop, kTop)));
  }
  return std::nullopt;
}

DeviceRecord readRecord(const Json& entry) {
  DeviceRecord record;
  // A missing id, or one that is not text, becomes the empty string.
  record.deviceId = textOf(jsonMember(entry, "device_id")).value_or(QString());
  if (auto name = textOf(jsonMember(entry, "name"))) {
    const QString trimmed = name->trimmed();
    // A name that is only whitespace leaves the name unset, so deviceTitle falls back to its
    // generic texts.
    if (!trimmed.isEmpty()) record.name = trimmed;
  }
  record.active = jsonIsTrue(jsonMember(entry, "active"));
  record.current = jsonIsTrue(jsonMember(entry, "current"));
  return record;
}

}  // namespace

const DeviceRecord* DeviceList::currentDevice() const {
  for (const DeviceRecord& device : devices) {
    // Returns the first entry marked current, or nullptr when there is none.
    if (device.current) return &device;
  }
  return nullptr;
}

DeviceList readDeviceList(const Json& answer) {
  DeviceList list;
  if (const Json* devices = jsonMember(answer, "devices"); devices != nullptr && devices->is_array()) {
    // A non-array "devices" gives an empty list, and entries that are not objects are skipped:
    // {},{},{},"x" yields three records.
    for (const Json& entry : *devices) {
      if (entry.is_object()) list.devices.push_back(readRecord(entry));
    }
  }
  if (auto limit = truncatedInt(jsonMember(answer, "limit"))) {
    list.limit = *limit;
    // The given flags separate a missing value from a zero or an empty one.
    list.limitGiven = true;
  }
  if (const Json* tier = jsonMember(answer, "tier"); tier != nullptr && tier->is_string()) {
    list.tier = jsonString(*tier);
    list.tierGiven = true;
  }
  return list;
}

Icon deviceIcon(const DeviceRecord& device) {
  // The case-sensitive "Windows" prefix is checked before current, so the current device named
  // "Windows PC" still gets the laptop icon.
  if (device.name && device.name->startsWith(QStringLiteral("Windows"), Qt::CaseSensitive)) return Icon::laptop;
  return device.current ? Icon::phone : Icon::device;
}

QRgb deviceIconColour(const DeviceRecord& device) { return device.active ? petColors::accent : petColors::faint; }

QString deviceTitle(const DeviceRecord& device, const AppLocalizations& texts) {
  if (device.name) return *device.name;
  return device.current ? texts.deviceThis() : texts.devicesLabel();
}

QString toString(DeviceDeleteOutcome outcome) {
  switch (outcome) {
    case DeviceDeleteOutcome::deleted: return QStringLiteral("DeviceDeleteOutcome.deleted");
    case DeviceDeleteOutcome::failed: return QStringLiteral("DeviceDeleteOutcome.failed");
    case DeviceDeleteOutcome::staleSession: return QStringLiteral("DeviceDeleteOutcome.staleSession");
  }
  // Only reached for a value outside the three enumerators.
  return {};
}

QCoro::Task<std::optional<DeviceList>> fetchDeviceList(AccountSessionSnapshot session, QString logTag) {
  std::optional<Json> answer;
  try {
    auto request = ApiClient::listDevices(session.token());
    answer = co_await request;
  } catch (...) {
    // A failed request is logged and yields none, just like a reply that arrives for a session
    // that is no longer current.
    debugLog(logTag, "loading the list failed: " + errorText(std::current_exception()));
  }
  if (!answer || !Account::isCurrentSession(session)) co_return std::nullopt;
  co_return readDeviceList(*answer);
}

QCoro::Task<DeviceDeleteOutcome> deleteDeviceForSession(AccountSessionSnapshot session, QString deviceId) {
  bool deleted = false;
  try {
    auto request = ApiClient::deleteDevice(session.token(), deviceId);
    deleted = co_await request;
  } catch (...) {
    deleted = false;  // a request that fails removed nothing we know of
  }
  // A change of session is checked last and wins over the request's own result.
  if (!Account::isCurrentSession(session)) co_return DeviceDeleteOutcome::staleSession;
  co_return deleted ? DeviceDeleteOutcome::deleted : DeviceDeleteOutcome::failed;
}

QCoro::Task<void> syncDeviceBlocked(AccountSessionSnapshot session, DeviceList list) {
  const DeviceRecord* current = list.currentDevice();
  // Without a current device in the list, nothing is stored.
  if (current == nullptr) co_return;
  // A limit below 1 and an empty tier keep what the session holds.
  auto store = Account::setDeviceBlockedForSession(session, !current->active, list.limitGiven ? list.limit : 0,
                                                   list.tierGiven ? list.tier : QString());
  // The coroutine finishes only after the store has completed.
  co_await store;
}

}  // namespace ostrel::ui
