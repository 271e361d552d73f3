#include "ui/app/pet_app.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <QVBoxLayout>

#include "ui/app/desktop_ui.h"
#include "ui/app/pet_startup_gate.h"
#include "ui/foundation/debug_log.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/links/deep_link_service.h"
#include "ui/settings/app_language.h"
#include "ui/settings/app_locale.h"
#include "ui/theme/pet_theme.h"

namespace ostrel::ui {

PetApp::PetApp(std::shared_ptr<Preferences> prefs, TimeSource& time, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("petApp"));
  applyPetTheme(this);
  _scope = new LocalizationScope(this, lookupAppLocalizations(LocaleCode{QStringLiteral("en"), {}, {}}));
  applyLocale(AppLanguage::override.value());

  _navigator = new Navigator(&DeepLinkService::navigatorKey, time);
  _gate = new PetStartupGate(std::move(prefs));
  _navigator->push(_gate);
  _frame = desktopAppBuilder(_navigator, DeepLinkService::navigatorKey);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(_frame);
  new DesktopScrollBehavior(this);

  AppLanguage::override.listen(this, [this](const std::optional<LocaleCode>& chosen) { applyLocale(chosen); });
}

PetApp::~PetApp() {
  if (_qtTranslator) QCoreApplication::removeTranslator(_qtTranslator.get());
}

const AppLocalizations& PetApp::localizations() const { return _scope->catalogue(); }

void PetApp::applyLocale(const std::optional<LocaleCode>& chosen) {
  const LocaleCode wanted = chosen ? *chosen : systemLocaleSource();
  _locale = resolveAppLocale(wanted, supportedAppLocales());
  // The catalogue first, then the toolkit's own texts and direction.
  const AppLocalizations& catalogue = lookupAppLocalizations(_locale);
  _scope->setCatalogue(catalogue);
  installQtTranslations(catalogue.localeName());
  setLayoutDirection(textDirection(catalogue));
}

void PetApp::installQtTranslations(const QString& language) {
  if (_qtTranslator) QCoreApplication::removeTranslator(_qtTranslator.get());
  _qtTranslator.reset();
  auto translator = std::make_unique<QTranslator>();
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  // A language without a file keeps Qt's own English.
  if (!translator->load(QStringLiteral("qtbase_") + language, folder)) {
    debugLog("locale", "no Qt translations for " + language);
    return;
  }
  QCoreApplication::installTranslator(translator.get());
  _qtTranslator = std::move(translator);
}

}  // namespace ostrel::ui
