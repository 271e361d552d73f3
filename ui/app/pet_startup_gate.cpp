/*
 * Chooses and shows the app's first screen. Every hook has a default that returns a blank
 * page-coloured widget, and the app wiring can replace them. At construction the gate builds a
 * StartupChoice from the store and the login state and reads the cartoon onboarding's start step
 * once. If that step is set it always shows the cartoon onboarding; otherwise it shows consent,
 * home or the onboarding route, as the choice says. Accepting consent rebuilds the screen in
 * place.
 */
#include "ui/app/pet_startup_gate.h"

#include <QVBoxLayout>

#include "ui/account/account.h"
#include "ui/api/api_client.h"
#include "ui/foundation/preferences.h"
#include "ui/theme/page_content.h"
#include "ui/theme/pet_theme.h"

namespace ostrel::ui {

QWidget* StartupGateHooks::emptyPage() {
  auto* page = new QWidget;
  fillWith(page, petColors::page);
  return page;
}

std::function<QWidget*(std::function<void()>)> StartupGateHooks::privacyConsent = [](std::function<void()>) {
  return emptyPage();
};
std::function<QWidget*()> StartupGateHooks::onboarding = [] { return emptyPage(); };
std::function<QWidget*()> StartupGateHooks::home = [] { return emptyPage(); };
std::function<QWidget*(const QString&)> StartupGateHooks::toonOnboarding = [](const QString&) { return emptyPage(); };
// The default answers no step, so the gate falls through to the StartupChoice.
std::function<std::optional<QString>()> StartupGateHooks::toonStartStep = [] { return std::optional<QString>(); };
std::function<bool()> StartupGateHooks::loggedIn = [] { return Account::loggedIn(); };
// Started and left to run: its failures are ignored inside.
std::function<void()> StartupGateHooks::acknowledgeProvisioning = [] { ApiClient::acknowledgeProvisioning(); };

PetStartupGate::PetStartupGate(std::shared_ptr<Preferences> prefs, QWidget* parent)
    : QWidget(parent), _prefs(std::move(prefs)) {
  setObjectName(QStringLiteral("petStartupGate"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  initState();
  build();
}

void PetStartupGate::initState() {
  // The choice is built once, from the store and the login state at this moment; the
  // acknowledgement hook is handed to it.
  _choice.emplace(*_prefs, StartupGateHooks::loggedIn(), StartupGateHooks::acknowledgeProvisioning);
  // Read only here, so a stored cartoon step makes every later build show the cartoon onboarding.
  _toonStep = StartupGateHooks::toonStartStep();
}

QWidget* PetStartupGate::choose() {
  if (_toonStep) return StartupGateHooks::toonOnboarding(*_toonStep);
  switch (_choice->choose(*_prefs, StartupGateHooks::loggedIn())) {
    case StartupScreen::consent: {
      // The QPointer lets the consent callback do nothing if the gate is gone by then. The
      // needConsent check also makes it do nothing once consent is no longer needed.
      QPointer<PetStartupGate> self(this);
      return StartupGateHooks::privacyConsent([self] {
        if (!self || !self->needConsent()) return;
        self->_choice->consentGiven();
        self->build();
      });
    }
    case StartupScreen::home: return StartupGateHooks::home();
    // A sign-in result leaves the switch and falls through to the onboarding route below.
    case StartupScreen::signIn: break;
  }
  return StartupGateHooks::onboarding();
}

void PetStartupGate::build() {
  // The next screen is built before the old one is taken out of the layout.
  QWidget* next = choose();
  if (_screen) {
    layout()->removeWidget(_screen);
    _screen->hide();
    // deleteLater rather than delete, because build can run from inside the old screen's own
    // consent callback.
    _screen->deleteLater();
  }
  _screen = next;
  layout()->addWidget(next);
}

}  // namespace ostrel::ui
