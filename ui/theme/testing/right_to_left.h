// Test support: a window turned to Arabic, as the application root turns it
// when the language is set: the catalogue of its localisation scope (a new
// scope when it has none) and the right-to-left direction. Screens read their
// texts when built, so it comes before the screens.
#pragma once

#include <QWidget>

#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"

namespace ostrel::ui::testing {

inline const AppLocalizations& arabic() { return lookupAppLocalizations(LocaleCode::fromName(u"ar")); }

inline const AppLocalizations& showInArabic(QWidget* root) {
  if (LocalizationScope* scope = LocalizationScope::nearest(root)) {
    scope->setCatalogue(arabic());
  } else {
    new LocalizationScope(root, arabic());
  }
  root->setLayoutDirection(textDirection(arabic()));
  return arabic();
}

}  // namespace ostrel::ui::testing
