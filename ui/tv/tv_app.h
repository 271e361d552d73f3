// The TV application's root: the TV theme, the catalogue of the chosen locale
// (with Qt's own translations and the text direction, following
// AppLanguage::override), and the navigator under the process-wide
// navigator key with the TV start-up gate as its first page. A TV has no
// desktop frame, so the root itself binds the remote control's back key
// (Escape) to the navigator's back action.
#pragma once

#include <QWidget>
#include <memory>

namespace ostrel::ui {

class AppLocalizations;
class LocalizationScope;
class Navigator;
class Preferences;
class RootLocale;
class TimeSource;
class TvStartupGate;
struct LocaleCode;

class TvApp : public QWidget {
  Q_OBJECT

 public:
  static constexpr char kTitle[] = "Ostrel";

  // `prefs`: the opened preferences store; `time` drives the snack bars.
  explicit TvApp(std::shared_ptr<Preferences> prefs, TimeSource& time, QWidget* parent = nullptr);

  QString title() const { return QString::fromUtf8(kTitle); }
  Navigator* navigator() const { return _navigator; }
  TvStartupGate* gate() const { return _gate; }
  const AppLocalizations& localizations() const;
  const LocaleCode& locale() const;

 private:
  LocalizationScope* _scope = nullptr;
  RootLocale* _locale = nullptr;
  Navigator* _navigator = nullptr;
  TvStartupGate* _gate = nullptr;
};

}  // namespace ostrel::ui
