// What the sign-in completion starts in parts of the UI that are built
// elsewhere, each behind a small interface with a production form installed
// here: the recovery-bot link refresh (RecoveryService::refresh), the cartoon onboarding's progress
// (never in progress in this build) and the UI rollout's backend sync (the
// rollout lives in an area above this library; the entry installs the form
// that calls it). Tests install fakes that record the calls.
#pragma once

#include <memory>
#include <qcoro/qcorotask.h>

namespace ostrel::ui {

// The refresh of the recovery-bot link, which the connection controller calls
// as well; its outcome stays with the refresher.
class RecoveryRefresher {
 public:
  virtual ~RecoveryRefresher() = default;
  virtual QCoro::Task<void> refresh() = 0;

  static RecoveryRefresher& current();
  // `refresher` serves until replaced; null restores the production form.
  static void install(std::shared_ptr<RecoveryRefresher> refresher);
};

// Whether the cartoon onboarding is in progress (it reads its stored step).
class ToonOnboardingProgress {
 public:
  virtual ~ToonOnboardingProgress() = default;
  virtual QCoro::Task<bool> inProgress() = 0;

  static ToonOnboardingProgress& current();
  static void install(std::shared_ptr<ToonOnboardingProgress> progress);
};

// The UI rollout's sync with the backend after a sign-in.
class UiRolloutSync {
 public:
  virtual ~UiRolloutSync() = default;
  virtual QCoro::Task<void> syncBackend() = 0;

  static UiRolloutSync& current();
  // Null restores the form that syncs nothing (a process whose entry did not
  // install the rollout's).
  static void install(std::shared_ptr<UiRolloutSync> sync);
};

}  // namespace ostrel::ui
