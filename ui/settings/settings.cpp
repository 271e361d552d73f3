/*
 * Keeps the UI's settings as observable values that are backed by one shared preferences handle.
 * `init` must run first: it opens the store, keeps the handle in a function-local static and
 * publishes each stored value, normalising the exit country and the package lists along the way.
 * Each setter publishes the new value before it writes, so listeners see the change even when the
 * write then throws. `setExitCountry`, `setLocationPickerAllowed` and `setServerSwitchCoachSeen`
 * send their writes through `writeQuietly`, which logs a failure instead of rethrowing it. Getters
 * that read the store directly return a fixed fallback while the handle is unset.
 */
#include "ui/settings/settings.h"

#include <QRegularExpression>
#include <algorithm>
#include <limits>
#include <memory>

#include "ui/foundation/debug_log.h"
#include "ui/foundation/platform_exception.h"
#include "ui/foundation/preference_keys.h"
#include "ui/foundation/preferences.h"
#include "ui/records/deployment_settings.h"
#include "ui/records/exit_locations.h"

namespace ostrel::ui {
namespace {

namespace keys = prefkeys;
using keys::name;

constexpr char kComponent[] = "settings";

// The store handle, set by init.
std::shared_ptr<Preferences>& _p() {
  // A function-local static exists on first use whatever the order of static initialisation;
  // `init` fills it and `_resetForTests` empties it.
  static std::shared_ptr<Preferences> prefs;
  return prefs;
}

Preferences& store() {
  // Any write reached before `init` throws here. Inside `writeQuietly` that throw is logged
  // instead, which is why a quiet setter does nothing before `init`.
  if (!_p()) throw PlatformException("preferences_not_ready", "the settings were not initialised");
  return *_p();
}

// Runs a write whose failure the caller must not see; it goes to the log.
QCoro::Task<void> writeQuietly(QString what, std::function<QCoro::Task<void>()> write) {
  try {
    // `write()` is called inside the try, so a throw from `store()` itself, before any task
    // exists, is caught as well.
    auto task = write();
    co_await task;
  } catch (...) {
    debugLog(kComponent, what + " not stored: " + errorText(std::current_exception()));
  }
}

}  // namespace

QCoro::Task<void> Settings::init() {
  auto open = Preferences::instance();
  // The handle is assigned before any value is read. If opening throws, the handle stays unset and
  // every value keeps its default.
  _p() = co_await open;
  const Preferences& p = *_p();
  uiV3Override.setValue(*keys::read(p, keys::kUiV3Override));
  onbToonOverride.setValue(*keys::read(p, keys::kOnbToonOverride));
  locationPickerAllowed.setValue(*keys::read(p, keys::kLocationPickerAllowed));
  // The loaded code goes through the same normalisation as the setter, so a stored "fr" is
  // published as "FR".
  exitCountry.setValue(normalizeExitCountryCode(*keys::read(p, keys::kExitCountry)));
  blockTrackers.setValue(*keys::read(p, keys::kBlockTrackers));
  blockedBytes.setValue(*keys::read(p, keys::kBlockedBytesLifetime));
  splitLocalDirect.setValue(*keys::read(p, keys::kSplitLocalDirect));
  // Domains are published as stored, without `_normalizeDomain`; only the two package lists are
  // sanitised on load.
  splitDomains.announce(keys::read(p, keys::kSplitDomains));
  splitApps.announce(_sanitizePackages(keys::read(p, keys::kSplitApps)));
  appPresetEnabled.setValue(*keys::read(p, keys::kAppPresetEnabled));
  appPresetRemoved.announce(_sanitizePackages(keys::read(p, keys::kAppPresetRemoved)));
}

QCoro::Task<void> Settings::setExitCountry(QString code) {
  const QString normalized = normalizeExitCountryCode(code);
  exitCountry.setValue(normalized);
  // An empty normalised code is the automatic choice: the key is removed and the recents are left
  // untouched. For example, "deu" normalises to empty.
  if (normalized.isEmpty()) {
    auto removal = writeQuietly("exit country", [] { return store().remove(name(keys::kExitCountry)); });
    co_await removal;
    co_return;
  }
  auto write = writeQuietly("exit country", [normalized]() -> QCoro::Task<void> {
    Preferences& p = store();
    auto country = p.setString(name(keys::kExitCountry), normalized);
    co_await country;
    // The recents are updated only after the country write succeeds. With stored {FR, DE}, pushing
    // DE gives {DE, FR} and pushing NL gives {NL, FR}.
    const QStringList recents = pushRecentExitCountry(keys::read(p, keys::kExitCountryRecents), normalized);
    auto stored = p.setStringList(name(keys::kExitCountryRecents), recents);
    co_await stored;
  });
  co_await write;
}

QStringList Settings::exitCountryRecents() {
  if (!_p()) return {};
  // Pushing an empty code adds nothing; the call only returns the stored list after
  // `pushRecentExitCountry` has processed it.
  return pushRecentExitCountry(keys::read(*_p(), keys::kExitCountryRecents), QString());
}

QCoro::Task<void> Settings::setBlockTrackers(bool enabled) {
  blockTrackers.setValue(enabled);
  auto write = store().setBool(name(keys::kBlockTrackers), enabled);
  co_await write;
}

QCoro::Task<void> Settings::addBlockedBytes(qint64 count) {
  // Zero and negative counts return before anything is published or written, so a total of 10
  // stays 10.
  if (count <= 0) co_return;
  const qint64 before = blockedBytes.value();
  // A lifetime total saturates rather than wrapping into the negative.
  const qint64 total = before > std::numeric_limits<qint64>::max() - count ? std::numeric_limits<qint64>::max()
                                                                            : before + count;
  // Worked example: with `before` = max − 5 and `count` = 10, `before` exceeds max − 10, so the
  // total stays at max instead of wrapping.
  blockedBytes.setValue(total);
  auto write = store().setInt(name(keys::kBlockedBytesLifetime), total);
  co_await write;
}

QCoro::Task<void> Settings::setSplitLocalDirect(bool enabled) {
  splitLocalDirect.setValue(enabled);
  auto write = store().setBool(name(keys::kSplitLocalDirect), enabled);
  co_await write;
}

QCoro::Task<void> Settings::addSplitDomain(QString text) {
  const QString domain = _normalizeDomain(text);
  // The duplicate check is an exact, case-sensitive comparison with the entries as they are
  // stored.
  if (domain.isEmpty() || splitDomains.value().contains(domain)) co_return;
  // New domains are appended at the end; the list is not sorted.
  const QStringList domains = splitDomains.value() + QStringList{domain};
  splitDomains.announce(domains);
  auto write = store().setStringList(name(keys::kSplitDomains), domains);
  co_await write;
}

QCoro::Task<void> Settings::removeSplitDomain(QString domain) {
  QStringList domains = splitDomains.value();
  // `removeAll` compares `domain` as given, without normalising it.
  domains.removeAll(domain);
  splitDomains.announce(domains);
  auto write = store().setStringList(name(keys::kSplitDomains), domains);
  co_await write;
}

QCoro::Task<void> Settings::setLocationPickerAllowed(bool allowed) {
  locationPickerAllowed.setValue(allowed);
  auto write = writeQuietly("location picker switch",
                            [allowed] { return store().setBool(name(keys::kLocationPickerAllowed), allowed); });
  co_await write;
}

bool Settings::serverSwitchCoachSeen() {
  if (!_p()) return true;
  return *keys::read(*_p(), keys::kServerSwitchCoachSeen);
}

QCoro::Task<void> Settings::setServerSwitchCoachSeen() {
  auto write = writeQuietly("server switch coach mark",
                            [] { return store().setBool(name(keys::kServerSwitchCoachSeen), true); });
  co_await write;
}

bool Settings::appPresetPrompted() {
  // Before `init` this reads false, and `vpnConnectedAt` reads 0, unlike `serverSwitchCoachSeen`,
  // which reads true.
  if (!_p()) return false;
  return *keys::read(*_p(), keys::kAppPresetPrompted);
}

QCoro::Task<void> Settings::markAppPresetPrompted() {
  auto write = store().setBool(name(keys::kAppPresetPrompted), true);
  co_await write;
}

QCoro::Task<void> Settings::setAppPreset(bool enabled, std::optional<QStringList> removed) {
  appPresetEnabled.setValue(enabled);
  auto write = store().setBool(name(keys::kAppPresetEnabled), enabled);
  // The flag is written first. If that write throws, the removed list is neither published nor
  // written.
  co_await write;
  // Without a list, only the flag changes, and any stored removed list stays as it was.
  if (!removed) co_return;
  const QStringList packages = _sanitizePackages(*removed);
  appPresetRemoved.announce(packages);
  auto writeRemoved = store().setStringList(name(keys::kAppPresetRemoved), packages);
  co_await writeRemoved;
}

qint64 Settings::vpnConnectedAt() {
  if (!_p()) return 0;
  return *keys::read(*_p(), keys::kVpnConnectedAt);
}

QCoro::Task<void> Settings::setVpnConnectedAt(qint64 milliseconds) {
  auto write = store().setInt(name(keys::kVpnConnectedAt), milliseconds);
  co_await write;
}

void Settings::_resetForTests() {
  // The handle is dropped first, so `store()` throws again and the getters return their fallbacks.
  _p().reset();
  exitCountry.setValue(QString(""));
  blockTrackers.setValue(true);
  blockedBytes.setValue(0);
  splitLocalDirect.setValue(true);
  splitDomains.setValue({});
  splitApps.setValue({});
  locationPickerAllowed.setValue(true);
  appPresetEnabled.setValue(false);
  appPresetRemoved.setValue({});
  uiV3Override.setValue(false);
  onbToonOverride.setValue(false);
}

QString Settings::_normalizeDomain(const QString& text) {
  QString domain = text.trimmed().toLower();
  for (const char* scheme : {"http://", "https://"}) {
    if (domain.startsWith(scheme)) {
      domain.remove(0, qstrlen(scheme));
      break;
    }
  }
  for (const QChar cut : {u'/', u'?', u':'}) {
    const qsizetype at = domain.indexOf(cut);
    if (at >= 0) domain.truncate(at);
  }
  if (domain.isEmpty()) return QString("");
  for (const QChar c : domain) {
    // Only ASCII is allowed, and one bad character rejects the whole domain rather than being
    // filtered out, so "a_b.com" and "bücher.de" both give "".
    const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'-';
    if (!allowed) return QString("");
  }
  return domain;
}

QStringList Settings::_sanitizePackages(const QStringList& packages) {
  // The pattern is compiled once and anchored, so the whole name must be two or more dot-separated
  // parts of letters, digits or underscores. "noDot" and "a.b." both fail.
  static const QRegularExpression packageName(
      QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_]+(?:\\.[A-Za-z0-9_]+)+")));
  const QString own = DeploymentSettings::current().packageId;
  QStringList kept;
  for (const QString& entry : packages) {
    const QString trimmed = entry.trimmed();
    if (trimmed.isEmpty() || trimmed == own || !packageName.match(trimmed).hasMatch()) continue;
    // Duplicates are judged after trimming, so " com.example.app " and "com.example.app" keep a
    // single entry.
    if (!kept.contains(trimmed)) kept.append(trimmed);
  }
  std::sort(kept.begin(), kept.end());  // by UTF-16 code unit, as the stored list is compared
  return kept;
}

}  // namespace ostrel::ui
