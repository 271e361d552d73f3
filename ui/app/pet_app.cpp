/*
 * Assembles the application root. It applies the theme, then adds a localization scope seeded with
 * the English catalogue and a RootLocale over that scope. It pushes the start-up gate as the first
 * route of a navigator under the global navigator key and wraps the navigator in the desktop
 * frame. It also adds drag scrolling for the scroll areas beneath the root.
 */
#include "ui/app/pet_app.h"

#include <QVBoxLayout>

#include "ui/app/desktop_ui.h"
#include "ui/app/pet_startup_gate.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/links/deep_link_service.h"
#include "ui/settings/root_locale.h"
#include "ui/theme/pet_theme.h"

namespace ostrel::ui {

PetApp::PetApp(std::shared_ptr<Preferences> prefs, TimeSource& time, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("petApp"));
  applyPetTheme(this);
  // The scope starts with the English catalogue. RootLocale is built over it and given the scope
  // to manage.
  _scope = new LocalizationScope(this, lookupAppLocalizations(LocaleCode{QStringLiteral("en"), {}, {}}));
  _locale = new RootLocale(this, _scope);

  // Registers under the global key, which reports this navigator as its current state while the
  // app exists.
  _navigator = new Navigator(&DeepLinkService::navigatorKey, time);
  _gate = new PetStartupGate(std::move(prefs));
  _navigator->push(_gate);
  _frame = desktopAppBuilder(_navigator, DeepLinkService::navigatorKey);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(_frame);
  // Parented to the root, so it is destroyed with the app.
  new DesktopScrollBehavior(this);
}

const AppLocalizations& PetApp::localizations() const { return _scope->catalogue(); }

const LocaleCode& PetApp::locale() const { return _locale->locale(); }

}  // namespace ostrel::ui
