// The user's privacy-consent decision and the one-time push-permission
// question, in the preferences. The start-up gate shows the consent screen
// until `decided`.
#pragma once

#include <qcoro/qcorotask.h>

namespace ostrel::ui {

class Consent {
 public:
  Consent() = delete;

  // Opens the preferences; runs before any other use.
  static QCoro::Task<void> init();
  // Writes "consentAnalytics", "consentAds", then "consentDecided" = true.
  static QCoro::Task<void> save(bool ads, bool analytics);
  static bool decided();
  static bool pushAsked();
  static QCoro::Task<void> markPushAsked();
};

}  // namespace ostrel::ui
