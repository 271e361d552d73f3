/*
 * Chooses the TV application's first screen. The static hooks default to the real sign-in, an
 * empty home page, the account's session and the provisioning acknowledgement, and tests replace
 * them. The constructor builds the StartupChoice once from the preferences, the session at start
 * and the acknowledgement hook. build() then asks choose() for a screen and swaps it into a
 * margin-free layout. Accepting consent records it and builds again, which reads the session anew.
 */
#include "ui/tv/tv_startup_gate.h"

#include <QVBoxLayout>

#include "ui/account/account.h"
#include "ui/api/api_client.h"
#include "ui/foundation/preferences.h"
#include "ui/tv/tv_consent_screen.h"
#include "ui/tv/tv_login_screen.h"
#include "ui/tv/tv_look.h"

namespace ostrel::ui {

QWidget* TvStartupGateHooks::emptyPage() {
  auto* page = new QWidget;
  QPalette palette = page->palette();
  palette.setColor(QPalette::Window, QColor::fromRgba(tvColors::page));
  page->setPalette(palette);
  page->setAutoFillBackground(true);
  return page;
}

std::function<QWidget*()> TvStartupGateHooks::home = [] { return emptyPage(); };
std::function<QWidget*()> TvStartupGateHooks::login = []() -> QWidget* { return new TvLoginScreen; };
std::function<bool()> TvStartupGateHooks::loggedIn = [] { return Account::loggedIn(); };
// Started and left to run: its failures are ignored inside.
std::function<void()> TvStartupGateHooks::acknowledgeProvisioning = [] { ApiClient::acknowledgeProvisioning(); };

TvStartupGate::TvStartupGate(std::shared_ptr<Preferences> prefs, QWidget* parent)
    : QWidget(parent), _prefs(std::move(prefs)) {
  setObjectName(QStringLiteral("tvStartupGate"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Once per start: a leftover provisioning goes, and consent is decided.
  _choice.emplace(*_prefs, TvStartupGateHooks::loggedIn(), TvStartupGateHooks::acknowledgeProvisioning);
  build();
}

QWidget* TvStartupGate::choose() {
  // The session is asked again at every choice.
  switch (_choice->choose(*_prefs, TvStartupGateHooks::loggedIn())) {
    case StartupScreen::consent: {
      // The consent callback may run after the gate is gone, or more than once. The guard and the
      // needConsent check keep it to a single rebuild of a live gate.
      QPointer<TvStartupGate> self(this);
      return new TvConsentScreen([self] {
        if (!self || !self->needConsent()) return;
        self->_choice->consentGiven();
        self->build();
      });
    }
    case StartupScreen::home: return TvStartupGateHooks::home();
    case StartupScreen::signIn: break;
  }
  // The signIn case, and any value the switch does not handle, falls through to the sign-in.
  return TvStartupGateHooks::login();
}

void TvStartupGate::build() {
  // The next screen is chosen first. The old one is then hidden and deleted later, since build()
  // can be running from a callback inside it.
  QWidget* next = choose();
  if (_screen) {
    layout()->removeWidget(_screen);
    _screen->hide();
    _screen->deleteLater();
  }
  _screen = next;
  layout()->addWidget(next);
}

}  // namespace ostrel::ui
