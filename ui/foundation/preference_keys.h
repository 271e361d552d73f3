// Every key of the preferences store, with its one type and what a missing key
// reads as. Owners read and write through these constants, so no key text is
// typed twice; how each key is used is its owner's business.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <string_view>

#include "ui/foundation/preferences.h"

namespace ostrel::ui::prefkeys {

// A key read with a value of its own when missing (none: the owner treats a
// missing key apart).
struct TextKey {
  std::string_view name;
  std::optional<std::string_view> absent;
};
struct BoolKey {
  std::string_view name;
  std::optional<bool> absent;
};
struct IntKey {
  std::string_view name;
  std::optional<qint64> absent;
};
// A list of texts; a missing one reads as the empty list.
struct TextListKey {
  std::string_view name;
};
// A JSON document stored as text; a missing one reads as its owner's default.
struct JsonKey {
  std::string_view name;
};
// A key of any type that is only ever removed.
struct AnyKey {
  std::string_view name;
};

// Settings.
inline constexpr TextKey kExitCountry{"exitCountry", ""};  // "": automatic choice
inline constexpr TextListKey kExitCountryRecents{"exitCountryRecents"};
inline constexpr BoolKey kBlockTrackers{"blockTrackers", true};
inline constexpr IntKey kBlockedBytesLifetime{"blockedBytesLifetime", 0};
inline constexpr BoolKey kSplitLocalDirect{"splitLocalDirect", true};
inline constexpr TextListKey kSplitDomains{"splitDomains"};
inline constexpr TextListKey kSplitApps{"splitApps"};
inline constexpr BoolKey kLocationPickerAllowed{"locationPickerAllowed", true};
inline constexpr BoolKey kAppPresetEnabled{"appPresetEnabled", false};
inline constexpr TextListKey kAppPresetRemoved{"appPresetRemoved"};
inline constexpr BoolKey kAppPresetPrompted{"appPresetPrompted", false};
inline constexpr BoolKey kServerSwitchCoachSeen{"serverSwitchCoachSeen", false};
inline constexpr IntKey kVpnConnectedAt{"vpnConnectedAt", 0};
inline constexpr BoolKey kUiV3Override{"uiV3Override", false};
inline constexpr BoolKey kOnbToonOverride{"onbToonOverride", false};

// Desktop shell and updater.
inline constexpr BoolKey kDesktopConnectOnLaunch{"desktop.connect_on_launch", false};
inline constexpr BoolKey kDesktopAutostartInitialized{"desktop.autostart_initialized", false};
inline constexpr BoolKey kDesktopTrayHintShown{"desktop.tray_hint_shown", false};
inline constexpr IntKey kWindowsUpdateRejectedBuild{"windows_update.rejected_build", std::nullopt};

// Account.
inline constexpr BoolKey kLoggedIn{"loggedIn", false};
inline constexpr TextKey kAccountId{"accountId", ""};
inline constexpr TextKey kAuthMethod{"authMethod", ""};
inline constexpr TextKey kDeviceId{"deviceId", std::nullopt};  // created at start-up
inline constexpr TextKey kCountry{"country", ""};
inline constexpr TextListKey kPriorities{"priorities"};
inline constexpr BoolKey kOnboarded{"onboarded", false};
inline constexpr TextKey kUserEmail{"userEmail", ""};
inline constexpr BoolKey kEmailMarketing{"emailMarketing", false};
inline constexpr BoolKey kEmailOptinAsked{"emailOptinAsked", false};
inline constexpr JsonKey kConnectRacePolicy{"connectRacePolicy"};
inline constexpr JsonKey kProbePolicy{"probePolicy"};
inline constexpr JsonKey kRetryBrakePolicy{"retryBrakePolicy"};
inline constexpr TextKey kRetryBrakeCursor{"retryBrakeCursor", ""};
inline constexpr IntKey kNativeFailoverSequence{"nativeFailoverSequence", 0};
inline constexpr BoolKey kSessionSecretClearPending{"sessionSecretClearPending", false};
// Older storage of the session, migrated to the secure store and removed.
inline constexpr TextKey kSubToken{"subToken", std::nullopt};
inline constexpr TextKey kConfigLink{"configLink", std::nullopt};
inline constexpr TextListKey kConfigCandidates{"configCandidates"};
inline constexpr BoolKey kDeviceBlocked{"deviceBlocked", std::nullopt};
inline constexpr TextKey kDeviceTier{"deviceTier", std::nullopt};
inline constexpr IntKey kDeviceLimit{"deviceLimit", std::nullopt};
inline constexpr AnyKey kXhttpSnoozeUntil{"xhttpSnoozeUntil"};
// Older storage of the Telegram sign-in nonce, a secret now kept in the secure
// store: moved there once and removed.
inline constexpr TextKey kTgPendingNonce{"tgPendingNonce", std::nullopt};

// Consent.
inline constexpr BoolKey kConsentDecided{"consentDecided", false};
inline constexpr BoolKey kConsentAnalytics{"consentAnalytics", std::nullopt};  // written only
inline constexpr BoolKey kConsentAds{"consentAds", false};
inline constexpr BoolKey kPushAsked{"pushAsked", false};

// Home screen: streak, messages, review prompt.
inline constexpr IntKey kPetStreakDays{"petStreakDays", 0};
inline constexpr IntKey kPetStreakLastDay{"petStreakLastDay", 0};
inline constexpr IntKey kPetStreakTodayKey{"petStreakTodayKey", std::nullopt};
inline constexpr IntKey kPetStreakTodaySec{"petStreakTodaySec", 0};
inline constexpr JsonKey kMsgStats{"msgStats"};
inline constexpr IntKey kReviewLastIssueAt{"reviewLastIssueAt", 0};
inline constexpr IntKey kReviewGoodSessions{"reviewGoodSessions", 0};
inline constexpr IntKey kReviewProtectedSec{"reviewProtectedSec", 0};
inline constexpr IntKey kReviewPromptCount{"reviewPromptCount", 0};
inline constexpr IntKey kReviewLastPromptAt{"reviewLastPromptAt", 0};
inline constexpr TextKey kReviewLastPromptVersion{"reviewLastPromptVersion", ""};

// Connection control, screens, tools and onboarding.
inline constexpr JsonKey kRuAppPresetRemote{"ruAppPresetRemote_v1"};
inline constexpr TextKey kAppIconId{"app_icon_id", "tealbold"};
inline constexpr BoolKey kQrCameraAsked{"qrCameraAsked", false};
inline constexpr JsonKey kIosToolsFlags{"ios_tools_flags_v1"};
inline constexpr JsonKey kClientFlags{"clientFlags.v1"};
inline constexpr TextKey kOnboardingToonStep{"onboarding.toon.step", std::nullopt};
inline constexpr TextKey kOnboardingToonCompletePending{"onboarding.toon.completePending", std::nullopt};
inline constexpr BoolKey kOnboardingToonFirstConnectionDone{"onboarding.toon.firstConnectionDone", false};

// Every key by name, so that a check can hold the names unique.
inline constexpr std::array kAllKeyNames = {
    kExitCountry.name, kExitCountryRecents.name, kBlockTrackers.name, kBlockedBytesLifetime.name,
    kSplitLocalDirect.name, kSplitDomains.name, kSplitApps.name, kLocationPickerAllowed.name,
    kAppPresetEnabled.name, kAppPresetRemoved.name, kAppPresetPrompted.name, kServerSwitchCoachSeen.name,
    kVpnConnectedAt.name, kUiV3Override.name, kOnbToonOverride.name, kDesktopConnectOnLaunch.name,
    kDesktopAutostartInitialized.name, kDesktopTrayHintShown.name, kWindowsUpdateRejectedBuild.name,
    kLoggedIn.name, kAccountId.name, kAuthMethod.name, kDeviceId.name, kCountry.name, kPriorities.name,
    kOnboarded.name, kUserEmail.name, kEmailMarketing.name, kEmailOptinAsked.name, kTgPendingNonce.name,
    kConnectRacePolicy.name, kProbePolicy.name, kRetryBrakePolicy.name, kRetryBrakeCursor.name,
    kNativeFailoverSequence.name, kSessionSecretClearPending.name, kSubToken.name, kConfigLink.name,
    kConfigCandidates.name, kDeviceBlocked.name, kDeviceTier.name, kDeviceLimit.name, kXhttpSnoozeUntil.name,
    kConsentDecided.name, kConsentAnalytics.name, kConsentAds.name, kPushAsked.name, kPetStreakDays.name,
    kPetStreakLastDay.name, kPetStreakTodayKey.name, kPetStreakTodaySec.name, kMsgStats.name,
    kReviewLastIssueAt.name, kReviewGoodSessions.name, kReviewProtectedSec.name, kReviewPromptCount.name,
    kReviewLastPromptAt.name, kReviewLastPromptVersion.name, kRuAppPresetRemote.name, kAppIconId.name,
    kQrCameraAsked.name, kIosToolsFlags.name, kClientFlags.name, kOnboardingToonStep.name,
    kOnboardingToonCompletePending.name, kOnboardingToonFirstConnectionDone.name,
};

// The key's text as the store takes it.
template <class Key>
QString name(const Key& key) {
  return QString::fromLatin1(key.name.data(), static_cast<qsizetype>(key.name.size()));
}

// The stored value, or the key's absent value when the key is missing (none
// for a key without one).
inline std::optional<QString> read(const Preferences& prefs, const TextKey& key) {
  if (auto value = prefs.getString(name(key))) return value;
  if (key.absent) return QString::fromUtf8(key.absent->data(), static_cast<qsizetype>(key.absent->size()));
  return std::nullopt;
}
inline std::optional<bool> read(const Preferences& prefs, const BoolKey& key) {
  if (auto value = prefs.getBool(name(key))) return value;
  return key.absent;
}
inline std::optional<qint64> read(const Preferences& prefs, const IntKey& key) {
  if (auto value = prefs.getInt(name(key))) return value;
  return key.absent;
}
inline QStringList read(const Preferences& prefs, const TextListKey& key) {
  return prefs.getStringList(name(key)).value_or(QStringList{});
}

}  // namespace ostrel::ui::prefkeys
