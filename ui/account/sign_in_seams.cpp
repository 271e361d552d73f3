/*
 * Provides the process-wide instance of each sign-in seam. Each has one function-local static
 * shared pointer per interface, created with its production form on first use and replaced by
 * install. The production forms forward the recovery refresh to RecoveryService, report no
 * onboarding in progress and sync nothing.
 */
#include "ui/account/sign_in_seams.h"

#include "ui/account/recovery_service.h"

namespace ostrel::ui {
namespace {

// The production form: RecoveryService keeps the link it fetches.
class RecoveryServiceRefresher final : public RecoveryRefresher {
 public:
  QCoro::Task<void> refresh() override {
    // The task is kept in a local and awaited, so refresh finishes only when RecoveryService's
    // does.
    auto fetch = RecoveryService::refresh();
    co_await fetch;
  }
};

// The cartoon onboarding is never chosen in this build.
class ToonOnboardingNeverInProgress final : public ToonOnboardingProgress {
 public:
  QCoro::Task<bool> inProgress() override { co_return false; }
};

class NoUiRolloutSync final : public UiRolloutSync {
 public:
  QCoro::Task<void> syncBackend() override { co_return; }
};

// The installed instance of `Interface`, `Production` until a test or the
// entry installs another.
template <class Interface, class Production>
std::shared_ptr<Interface>& installed() {
  // Each Interface/Production pair instantiates its own static, initialised once on the first call
  // from either current() or install.
  static std::shared_ptr<Interface> seam = std::make_shared<Production>();
  return seam;
}

template <class Interface, class Production>
void installOrRestore(std::shared_ptr<Interface> seam) {
  // Null puts back a fresh production object, not the one created first.
  installed<Interface, Production>() = seam ? std::move(seam) : std::make_shared<Production>();
}

}  // namespace

RecoveryRefresher& RecoveryRefresher::current() { return *installed<RecoveryRefresher, RecoveryServiceRefresher>(); }

void RecoveryRefresher::install(std::shared_ptr<RecoveryRefresher> refresher) {
  installOrRestore<RecoveryRefresher, RecoveryServiceRefresher>(std::move(refresher));
}

ToonOnboardingProgress& ToonOnboardingProgress::current() {
  return *installed<ToonOnboardingProgress, ToonOnboardingNeverInProgress>();
}

void ToonOnboardingProgress::install(std::shared_ptr<ToonOnboardingProgress> progress) {
  installOrRestore<ToonOnboardingProgress, ToonOnboardingNeverInProgress>(std::move(progress));
}

UiRolloutSync& UiRolloutSync::current() { return *installed<UiRolloutSync, NoUiRolloutSync>(); }

void UiRolloutSync::install(std::shared_ptr<UiRolloutSync> sync) {
  installOrRestore<UiRolloutSync, NoUiRolloutSync>(std::move(sync));
}

}  // namespace ostrel::ui
