/*
 * Holds the fixed table of six icon options and applies one through a static, replaceable
 * alternate-icon facility. apply checks support, skips the switch when the stored id already
 * matches, switches by alias, and only then stores the id under the app-icon preference key. Any
 * exception along the way is logged and answers failed. In this code, apply answers only applied
 * or failed, never pending.
 */
#include "ui/settings_screens/app_icons.h"

#include "ui/foundation/debug_log.h"
#include "ui/foundation/message_exception.h"
#include "ui/foundation/preference_keys.h"
#include "ui/foundation/preferences.h"

namespace ostrel::ui {

QString toString(AppIconResult result) {
  switch (result) {
    case AppIconResult::applied: return QStringLiteral("AppIconResult.applied");
    case AppIconResult::pending: return QStringLiteral("AppIconResult.pending");
    case AppIconResult::failed: return QStringLiteral("AppIconResult.failed");
  }
  // Reached only for a value outside the three named ones, which is then reported as failed.
  return QStringLiteral("AppIconResult.failed");
}

// Since supported answers false, apply stops at its first step and never reaches the throwing
// switchTo.
AlternateIconFacility AlternateIconFacility::unsupported() {
  return {[]() -> QCoro::Task<bool> { co_return false; },
          [](QString) -> QCoro::Task<void> {
            throw MessageException(QStringLiteral("alternate icons are not supported"));
            co_return;
          }};
}

AlternateIconFacility AppIcons::facility = AlternateIconFacility::unsupported();

const std::array<AppIconOption, 6>& AppIcons::options() {
  // The order is the grid order, and index 0 is the default; currentId's fallback "tealbold"
  // matches it.
  static const std::array<AppIconOption, 6> all{{
      {"tealbold", "Teal", std::nullopt, "AppIconTeal"},
      {"tiffany", "Tiffany", QStringLiteral("AppIconTiffany"), "AppIconTiffany"},
      {"plum", "Plum", QStringLiteral("AppIconPlum"), "AppIconPlum"},
      {"deepteal", "Deep Teal", QStringLiteral("AppIconDeepTeal"), "AppIconDeepTeal"},
      {"indigo", "Indigo", QStringLiteral("AppIconIndigo"), "AppIconIndigo"},
      {"midnight", "Midnight", QStringLiteral("AppIconMidnight"), "AppIconMidnight"},
  }};
  return all;
}

QCoro::Task<QString> AppIcons::currentId() {
  auto open = Preferences::instance();
  std::shared_ptr<Preferences> prefs = co_await open;
  // With nothing stored, the default id is returned, so a fresh install shows Teal as chosen.
  co_return prefkeys::read(*prefs, prefkeys::kAppIconId).value_or(QStringLiteral("tealbold"));
}

QCoro::Task<AppIconResult> AppIcons::apply(AppIconOption option) {
  try {
    // #1 Only where the platform switches icons.
    auto supported = facility.supported();
    // The throw routes an unsupported platform through the same catch, log line and failed answer
    // as any other failure.
    if (!co_await supported) throw MessageException(QStringLiteral("alternate icons are not supported"));
    // #2 Already in place.
    auto current = currentId();
    // For example, with "plum" stored, apply(plum) answers applied and switchTo is never called.
    if (co_await current == option.id) co_return AppIconResult::applied;
    // #3 The switch, #4 remembered.
    auto switched = facility.switchTo(option.aliasName);
    co_await switched;
    auto open = Preferences::instance();
    std::shared_ptr<Preferences> prefs = co_await open;
    // The id is stored only after the switch completes, so a throwing switch leaves the stored
    // choice unchanged.
    auto store = prefs->setString(prefkeys::name(prefkeys::kAppIconId), option.id);
    co_await store;
    co_return AppIconResult::applied;
  } catch (...) {
    // #5
    debugLog(QStringLiteral("app icon switch failed: "), errorText(std::current_exception()));
  }
  // Reached only through the catch.
  co_return AppIconResult::failed;
}

}  // namespace ostrel::ui
