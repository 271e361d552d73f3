// Test support: the start-up gate's screens and session as fakes. Each screen
// is a widget named after it ("consent", "onboarding", "home", "toon:<step>");
// the hooks go back to what they were when the fake goes.
#pragma once

#include <QLabel>
#include <functional>
#include <optional>

#include "ui/app/pet_startup_gate.h"

namespace ostrel::ui::testing {

// Stands in for the start-up gate's hooks for as long as one object lives. Construction saves the
// current hooks and replaces each one with a lambda that returns a named label or reads a public
// field; destruction puts the saved hooks back. Tests steer the gate through signedIn and
// toonStep, and read what it did through acknowledgements, startStepReads and completeConsent,
// which the hooks update as the gate calls them. The lambdas capture this, so the fake must
// outlive every gate that calls them, and it cannot be copied.
class FakeStartupScreens {
 public:
  // Read afresh on each loggedIn call, so changing it affects the next call.
  bool signedIn = false;
  // Returned as it stands by each toonStartStep call; it stays empty unless a test sets it.
  std::optional<QString> toonStep;
  int acknowledgements = 0;
  int startStepReads = 0;  // one per initState of a gate
  std::function<void()> completeConsent;  // the last consent screen's completion

  // _saved copies the hooks in the member initialiser, before the body below overwrites them; the
  // StartupGateHooks{} argument itself is never read.
  FakeStartupScreens() : _saved(StartupGateHooks{}) {
    // Each call replaces the stored completion, so only the newest consent screen can be
    // completed.
    StartupGateHooks::privacyConsent = [this](std::function<void()> onCompleted) {
      completeConsent = std::move(onCompleted);
      return screen("consent");
    };
    StartupGateHooks::onboarding = [] { return screen("onboarding"); };
    StartupGateHooks::home = [] { return screen("home"); };
    // For example, step "hub" gives a widget named "toon:hub".
    StartupGateHooks::toonOnboarding = [](const QString& step) { return screen("toon:" + step); };
    StartupGateHooks::toonStartStep = [this] {
      ++startStepReads;
      return toonStep;
    };
    StartupGateHooks::loggedIn = [this] { return signedIn; };
    StartupGateHooks::acknowledgeProvisioning = [this] { ++acknowledgements; };
  }
  ~FakeStartupScreens() { _saved.restore(); }
  FakeStartupScreens(const FakeStartupScreens&) = delete;
  FakeStartupScreens& operator=(const FakeStartupScreens&) = delete;

  // The label has no parent, so whoever receives it must own it; its object name lets a test find
  // it by name.
  static QWidget* screen(const QString& name) {
    auto* label = new QLabel(name);
    label->setObjectName(name);
    return label;
  }

 private:
  struct Saved {
    explicit Saved(StartupGateHooks)
        : privacyConsent(StartupGateHooks::privacyConsent), onboarding(StartupGateHooks::onboarding),
          home(StartupGateHooks::home), toonOnboarding(StartupGateHooks::toonOnboarding),
          toonStartStep(StartupGateHooks::toonStartStep), loggedIn(StartupGateHooks::loggedIn),
          acknowledgeProvisioning(StartupGateHooks::acknowledgeProvisioning) {}
    void restore() const {
      StartupGateHooks::privacyConsent = privacyConsent;
      StartupGateHooks::onboarding = onboarding;
      StartupGateHooks::home = home;
      StartupGateHooks::toonOnboarding = toonOnboarding;
      StartupGateHooks::toonStartStep = toonStartStep;
      StartupGateHooks::loggedIn = loggedIn;
      StartupGateHooks::acknowledgeProvisioning = acknowledgeProvisioning;
    }
    decltype(StartupGateHooks::privacyConsent) privacyConsent;
    decltype(StartupGateHooks::onboarding) onboarding;
    decltype(StartupGateHooks::home) home;
    decltype(StartupGateHooks::toonOnboarding) toonOnboarding;
    decltype(StartupGateHooks::toonStartStep) toonStartStep;
    decltype(StartupGateHooks::loggedIn) loggedIn;
    decltype(StartupGateHooks::acknowledgeProvisioning) acknowledgeProvisioning;
  } _saved;
};

}  // namespace ostrel::ui::testing
