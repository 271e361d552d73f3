// The locale of an application root, shared by the desktop and the TV roots:
// resolves the chosen locale (none: the system's) against the supported
// ones, and installs its catalogue on the root's localisation scope, Qt's own
// translations of its language and its text direction. It follows
// AppLanguage::override for as long as the root lives.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "ui/l10n/locale_code.h"

class QTranslator;
class QWidget;

namespace ostrel::ui {

class LocalizationScope;

class RootLocale : public QObject {
  Q_OBJECT

 public:
  // Applies the current choice at once; owned by `root`, whose `scope` it fills.
  RootLocale(QWidget* root, LocalizationScope* scope);
  ~RootLocale() override;

  // The locale the catalogue was chosen for.
  const LocaleCode& locale() const { return _locale; }

  // Resolves the locale and installs its catalogue, layout direction and Qt
  // translations; pages stay as they are.
  void applyLocale(const std::optional<LocaleCode>& chosen);

 private:
  void installQtTranslations(const QString& language);

  QWidget* _root;
  LocalizationScope* _scope;
  std::unique_ptr<QTranslator> _qtTranslator;
  LocaleCode _locale;
};

}  // namespace ostrel::ui
