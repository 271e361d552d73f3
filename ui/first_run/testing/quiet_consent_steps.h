// Test support: accepting the consent with the analytics and messaging
// services left out; the consent itself is stored for real.
#pragma once

#include "ui/first_run/privacy_consent_screen.h"

namespace ostrel::ui::testing {

inline ConsentAcceptSteps quietConsentSteps() {
  ConsentAcceptSteps steps = ConsentAcceptSteps::defaults();
  steps.applyConsent = []() -> QCoro::Task<void> { co_return; };
  steps.reportPending = []() -> QCoro::Task<int> { co_return 0; };
  steps.analyticsInit = []() -> QCoro::Task<void> { co_return; };
  steps.requestPushPermission = []() -> QCoro::Task<void> { co_return; };
  steps.syncBackend = []() -> QCoro::Task<void> { co_return; };
  return steps;
}

}  // namespace ostrel::ui::testing
