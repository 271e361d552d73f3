// The TV application's first page: the TV privacy consent while consent is
// still to be given (decided once per start), else the TV home when the user
// is onboarded and signed in, else the TV sign-in (asked at every showing).
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "ui/account/startup_choice.h"

namespace ostrel::ui {

class Preferences;

// What the gate opens and asks: the TV sign-in, and the TV home (an empty
// page in the TV page colour until it is installed), which the sign-in also
// opens once signed in. Tests install fakes.
struct TvStartupGateHooks {
  static std::function<QWidget*()> home;   // TvHomeScreen
  static std::function<QWidget*()> login;  // TvLoginScreen
  static std::function<bool()> loggedIn;   // Account::loggedIn
  // Starts ApiClient::acknowledgeProvisioning; not awaited, its failures ignored.
  static std::function<void()> acknowledgeProvisioning;

  static QWidget* emptyPage();
};

class TvStartupGate : public QWidget {
  Q_OBJECT

 public:
  // `prefs`: the opened preferences store.
  explicit TvStartupGate(std::shared_ptr<Preferences> prefs, QWidget* parent = nullptr);

  bool needConsent() const { return _choice && _choice->needConsent(); }
  QWidget* screen() const { return _screen; }

 private:
  void build();
  QWidget* choose();

  std::shared_ptr<Preferences> _prefs;
  std::optional<StartupChoice> _choice;
  QPointer<QWidget> _screen;
};

}  // namespace ostrel::ui
