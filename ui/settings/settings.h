// The UI's process-wide settings as observable values, loaded once at
// start-up from the preferences store. Setters publish first and store second.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/foundation/observable.h"

namespace ostrel::ui {

class Settings {
 public:
  // The values before `init`, as screens may read them that early.
  static inline ObservableValue<QString> exitCountry{QString("")};
  static inline ObservableValue<bool> blockTrackers{true};
  static inline ObservableValue<qint64> blockedBytes{0};
  static inline ObservableValue<bool> splitLocalDirect{true};
  static inline ObservableValue<QStringList> splitDomains{QStringList{}};
  static inline ObservableValue<QStringList> splitApps{QStringList{}};
  static inline ObservableValue<bool> locationPickerAllowed{true};
  static inline ObservableValue<bool> appPresetEnabled{false};
  static inline ObservableValue<QStringList> appPresetRemoved{QStringList{}};
  static inline ObservableValue<bool> uiV3Override{false};
  static inline ObservableValue<bool> onbToonOverride{false};

  // Opens the store and loads every value; fails when the store cannot be opened.
  static QCoro::Task<void> init();

  // Publishes the normalised code; stores it and pushes it to the recents, or
  // removes the key for the automatic choice. Store failures are swallowed.
  static QCoro::Task<void> setExitCountry(QString code);
  // The stored recents, cleaned, at most two; empty when the store cannot be read.
  static QStringList exitCountryRecents();
  static QCoro::Task<void> setBlockTrackers(bool enabled);
  // Adds a positive count to the lifetime total; anything else changes nothing.
  static QCoro::Task<void> addBlockedBytes(qint64 count);
  static QCoro::Task<void> setSplitLocalDirect(bool enabled);
  // Adds a normalised domain that is not yet listed.
  static QCoro::Task<void> addSplitDomain(QString text);
  // Removes every entry equal to `domain` and writes the list, changed or not.
  static QCoro::Task<void> removeSplitDomain(QString domain);
  // Store failures are swallowed.
  static QCoro::Task<void> setLocationPickerAllowed(bool allowed);
  // True also when the store cannot be read, so the coach mark stays hidden.
  static bool serverSwitchCoachSeen();
  // Stores true; store failures are swallowed.
  static QCoro::Task<void> setServerSwitchCoachSeen();
  static bool appPresetPrompted();
  static QCoro::Task<void> markAppPresetPrompted();
  static QCoro::Task<void> setAppPreset(bool enabled, std::optional<QStringList> removed = std::nullopt);
  static qint64 vpnConnectedAt();
  static QCoro::Task<void> setVpnConnectedAt(qint64 milliseconds);

  // Trimmed, lower case, without scheme, path, query and port; "" unless only
  // a-z, 0-9, "." and "-" remain.
  static QString _normalizeDomain(const QString& text);
  // Trimmed package names of two or more dot-separated parts, without the
  // application's own, without duplicates, sorted.
  static QStringList _sanitizePackages(const QStringList& packages);

  // Drops the store handle and puts every value back to its value before init (tests).
  static void _resetForTests();
};

}  // namespace ostrel::ui
