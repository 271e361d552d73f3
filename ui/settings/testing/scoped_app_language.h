// Test support: a window shown in a language the way the application root
// shows it, by the root's own RootLocale: the catalogue on the window's
// localisation scope, Qt's own translation of the language (qtbase_xx) and the
// text direction. Screens read their texts when built, so it comes first:
//
//   ScopedAppLanguage language(&navigator, {"ar"});
//   navigator.push(...);
//   language.set({"fa"});   // another language, as a change of the choice
//
// At scope end the Qt translation is removed and the window is English and
// left to right again.
#pragma once

#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "ui/l10n/app_localizations.h"
#include "ui/l10n/locale_code.h"
#include "ui/l10n/localization_scope.h"
#include "ui/settings/app_language.h"
#include "ui/settings/root_locale.h"

namespace ostrel::ui::testing {

class ScopedAppLanguage {
 public:
  // `root` gets a localisation scope when none is set on it or above it.
  ScopedAppLanguage(QWidget* root, const LocaleCode& code)
      : _root(root),
        _previousChoice(AppLanguage::override.value()),
        _previousDirection(QGuiApplication::layoutDirection()) {
    LocalizationScope* scope = LocalizationScope::nearest(root);
    if (scope == nullptr) scope = new LocalizationScope(root, english());
    _scope = scope;
    AppLanguage::override.setValue(code);
    _locale = new RootLocale(root, scope);
  }

  ~ScopedAppLanguage() {
    // Its destructor removes the Qt translation it installed.
    delete _locale.data();
    AppLanguage::override.setValue(_previousChoice);
    QGuiApplication::setLayoutDirection(_previousDirection);
    if (_scope) _scope->setCatalogue(english());
    if (_root) _root->setLayoutDirection(Qt::LeftToRight);
  }

  ScopedAppLanguage(const ScopedAppLanguage&) = delete;
  ScopedAppLanguage& operator=(const ScopedAppLanguage&) = delete;

  // Turns the window to `code`, as the program does when the choice changes.
  void set(const LocaleCode& code) { AppLanguage::override.setValue(code); }

  // The catalogue the window shows.
  const AppLocalizations& texts() const { return _scope->catalogue(); }

 private:
  static const AppLocalizations& english() { return lookupAppLocalizations(LocaleCode{"en", {}, {}}); }

  QPointer<QWidget> _root;
  QPointer<LocalizationScope> _scope;
  QPointer<RootLocale> _locale;
  std::optional<LocaleCode> _previousChoice;
  Qt::LayoutDirection _previousDirection;
};

}  // namespace ostrel::ui::testing
