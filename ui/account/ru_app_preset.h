// The regional app preset: package names of applications that an app-based
// split tunnel lets bypass the tunnel, built in and replaceable by the
// backend's feature flags. This build is never eligible, so only the start-up
// step that loads a stored preset runs; the rest stays ready for platforms
// that are.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/foundation/json.h"
#include "ui/foundation/observable.h"

namespace ostrel::ui {

// The texts of `values` (an array; anything else gives none), trimmed, that
// are dotted package names and not denied, once each, sorted by code units.
QStringList _cleanPackages(const Json& values);

// Browsers, messengers, social and video apps, games, VPNs and proxies never
// enter the preset.
bool ruAppPresetDenied(const QString& packageName);

class RuAppPreset {
 public:
  RuAppPreset() = delete;

  // The version of the built-in list.
  static constexpr qint64 kBuiltInVersion = 1;

  // The built-in list, as shipped, and as it enters the preset.
  static const QStringList& builtInPackages();
  static QStringList _builtInPreset();

  // The version in use; replaced by a positive version of an accepted preset.
  static inline qint64 version = kBuiltInVersion;
  // The preset's package names.
  static inline ObservableValue<QStringList> packages{_builtInPreset()};

  // Loads the stored preset; any failure leaves the current one.
  static QCoro::Task<void> init();
  // False on this platform, whatever the account's country.
  static bool eligible();
  // When eligible and signed in: the backend's "ru_app_bypass" flag accepted;
  // one refresh at a time, failures ignored.
  static QCoro::Task<void> refresh();
  // Applies `value` and stores it when it changed the preset; answers whether it did.
  static QCoro::Task<bool> accept(Json value);
  // An object whose "packages" is an array with at least one clean name
  // replaces the list when it differs; a positive integer "version" is taken
  // either way.
  static bool _apply(const Json& value);

  // Tests: the built-in state, and an eligibility of their choosing (none: the platform's).
  static void _resetForTests();
  static void _setEligibleForTests(std::optional<bool> eligible);
};

// Switches the app preset on, once, when eligible and not yet prompted.
QCoro::Task<void> acceptRuAppPresetQuietly();

}  // namespace ostrel::ui
