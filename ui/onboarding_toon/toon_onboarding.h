// Which onboarding runs, and the cartoon onboarding's hooks for the start-up,
// the start-up gate, the sign-in completion and the home page. This build
// always chooses the legacy onboarding; the hooks still run at every start
// and change nothing while nothing is stored.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/foundation/json.h"
#include "ui/foundation/observable.h"
#include "ui/foundation/preferences.h"
#include "ui/onboarding_toon/onboarding_flow_toon.h"

namespace ostrel::ui {

enum class OnboardingKind { legacy, toon };

class OnboardingChoice {
 public:
  // Legacy, whatever the stored overrides and the rollout say (they are read
  // all the same); only a test's override selects the cartoon kind.
  static OnboardingKind current();
  static bool isToon() { return current() == OnboardingKind::toon; }

  // Tests: the kind `current` answers (none: the build's own answer).
  static void overrideForTests(std::optional<OnboardingKind> kind);
};

class ToonOnboarding {
 public:
  // Opens the preferences store and holds it.
  static QCoro::Task<void> init();
  // Where the cartoon onboarding starts now; none unless the cartoon kind is
  // chosen and a stored step or a new user asks for it.
  static std::optional<OnboardingToonStep> startStep();
  // With the cartoon kind chosen: a stored step other than done / done stored.
  static bool inProgress();
  static bool finished();
  // An onboarding that stopped at protected or email counts as complete:
  // its completion is marked pending and done is stored.
  static QCoro::Task<void> finishInterrupted();
  // Sends the pending completion, once.
  static QCoro::Task<void> sendPendingComplete();
  static QCoro::Task<void> markFirstConnectionDone();

  static std::shared_ptr<OnboardingToonStore> store();
  // The country of the platform's locale, legacy codes replaced, upper case.
  static std::optional<QString> deviceRegion();
  // The same for a territory code.
  static std::optional<QString> regionOf(const QString& territory);
  static bool firstConnectionDone();
  // The cartoon onboarding covers the home page (the host writes it).
  static ObservableValue<bool>& covering();

  // Tests: forget the preferences handle; hand the start-up's events to
  // `sink` in place of the live sink (none: the live sink again).
  static void resetForTests();
  static void useSinkForTests(std::function<void(const QString&, Json)> sink);
};

}  // namespace ostrel::ui
