// The application's first page: decides whether the user first sees the
// privacy consent, the onboarding or the home screen.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "ui/account/startup_choice.h"

namespace ostrel::ui {

class Preferences;

// What the gate opens and asks. Each screen is installed by the area that owns
// it (the screens' libraries sit above this one); until then it is an empty
// page in the page colour. No cartoon onboarding runs in this build, and the
// provisioning acknowledgement comes with the sign-in. Tests install fakes.
struct StartupGateHooks {
  // PrivacyConsentScreen with its completion operation (called once the user
  // accepted and the choices are stored).
  static std::function<QWidget*(std::function<void()> onCompleted)> privacyConsent;
  // PetOnboarding, the plain first-run onboarding.
  static std::function<QWidget*()> onboarding;
  // PetHomePage.
  static std::function<QWidget*()> home;
  // ToonOnboardingHost resuming at a step, not embedded.
  static std::function<QWidget*(const QString& step)> toonOnboarding;
  // startStep of ToonOnboarding: none whenever the cartoon onboarding is not
  // the chosen one, which is always the case in this build.
  static std::function<std::optional<QString>()> toonStartStep;
  // loggedIn of Account (the default).
  static std::function<bool()> loggedIn;
  // Starts acknowledgeProvisioning of ApiClient; not awaited, its failures ignored.
  static std::function<void()> acknowledgeProvisioning;

  // An empty page in the page colour: a screen not installed yet.
  static QWidget* emptyPage();
};

class PetStartupGate : public QWidget {
  Q_OBJECT

 public:
  // `prefs`: the opened preferences store (the local state is loaded).
  explicit PetStartupGate(std::shared_ptr<Preferences> prefs, QWidget* parent = nullptr);

  bool needConsent() const { return _choice && _choice->needConsent(); }
  std::optional<QString> _toonStep;

  // The screen shown now.
  QWidget* screen() const { return _screen; }

 private:
  void initState();
  // Chooses and shows the screen: decided again on every build, from the
  // stored preferences and the session, without listening to them.
  void build();
  QWidget* choose();

  std::shared_ptr<Preferences> _prefs;
  std::optional<StartupChoice> _choice;
  QPointer<QWidget> _screen;
};

}  // namespace ostrel::ui
