// The application root: the navigator (under the global navigator key) with
// the start-up gate as its first page, inside the desktop layout; the theme;
// the text catalogue, the layout direction and Qt's own translations of the
// chosen locale, which follow AppLanguage::override.
#pragma once

#include <QWidget>
#include <memory>
#include <optional>

#include "ui/l10n/locale_code.h"

namespace ostrel::ui {

class AppLocalizations;
class DesktopAppFrame;
class LocalizationScope;
class Navigator;
class PetStartupGate;
class Preferences;
class RootLocale;
class TimeSource;

class PetApp : public QWidget {
  Q_OBJECT

 public:
  // The application's title. The window keeps its own ("Ostrel", set by the shell).
  static constexpr char kTitle[] = "Ostrel · pet";

  // `prefs`: the opened preferences store; `time` drives the snack bars.
  explicit PetApp(std::shared_ptr<Preferences> prefs, TimeSource& time, QWidget* parent = nullptr);

  QString title() const { return QString::fromUtf8(kTitle); }
  Navigator* navigator() const { return _navigator; }
  PetStartupGate* gate() const { return _gate; }
  DesktopAppFrame* frame() const { return _frame; }
  const AppLocalizations& localizations() const;
  // The locale the catalogue was chosen for.
  const LocaleCode& locale() const;

 private:
  LocalizationScope* _scope = nullptr;
  // The catalogue, layout direction and Qt translations; pages and the gate
  // stay as they are when the locale changes.
  RootLocale* _locale = nullptr;
  Navigator* _navigator = nullptr;
  PetStartupGate* _gate = nullptr;
  DesktopAppFrame* _frame = nullptr;
};

}  // namespace ostrel::ui
