#include "ui/settings/root_locale.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <QWidget>

#include "ui/foundation/debug_log.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/settings/app_language.h"
#include "ui/settings/app_locale.h"

namespace ostrel::ui {

RootLocale::RootLocale(QWidget* root, LocalizationScope* scope) : QObject(root), _root(root), _scope(scope) {
  applyLocale(AppLanguage::override.value());
  AppLanguage::override.listen(this, [this](const std::optional<LocaleCode>& chosen) { applyLocale(chosen); });
}

RootLocale::~RootLocale() {
  if (_qtTranslator) QCoreApplication::removeTranslator(_qtTranslator.get());
}

void RootLocale::applyLocale(const std::optional<LocaleCode>& chosen) {
  const LocaleCode wanted = chosen ? *chosen : systemLocaleSource();
  _locale = resolveAppLocale(wanted, supportedAppLocales());
  // The catalogue first, then the toolkit's own texts and direction.
  const AppLocalizations& catalogue = lookupAppLocalizations(_locale);
  _scope->setCatalogue(catalogue);
  installQtTranslations(catalogue.localeName());
  // The direction is the root's alone. Qt's translation of a right-to-left
  // language would turn the whole application too, and the style and the
  // painters read the application's direction on top of the widget's: every
  // mirrored screen would be mirrored back in part (an icon button's label
  // leaves its icon for the far edge). Set here, Qt no longer changes it.
  QGuiApplication::setLayoutDirection(Qt::LeftToRight);
  _root->setLayoutDirection(textDirection(catalogue));
}

void RootLocale::installQtTranslations(const QString& language) {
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
