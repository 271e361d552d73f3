// The older, smaller settings screen, reached from the profile: the home
// country, tracker blocking with the lifetime count of blocked tracker
// traffic, and the ways into split tunnelling and diagnostics. A change of
// the country or of the tracker switch reloads a running tunnel.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class QLabel;

namespace ostrel::ui {

class AppLocalizations;
class LocalizationScope;
class PetSwitch;

// The screen keeps nothing of its own: it follows the account's country and
// the tracker settings.
struct SettingsScreenState {};

class SettingsScreen : public QWidget {
  Q_OBJECT

 public:
  // The diagnostics screen, bound by the application's wiring (none: the row
  // opens nothing).
  static inline std::function<QWidget*()> diagnosticsPage;

  explicit SettingsScreen(QWidget* parent = nullptr);

  // Opens the country picker; a choice reloads the tunnel.
  QCoro::Task<void> _changeCountry();
  // Stores the tracker switch and reloads the tunnel.
  QCoro::Task<void> _apply(bool on);

 private:
  void build(LocalizationScope& scope);
  void showCountry(const QString& code);

  const AppLocalizations* _texts = nullptr;
  QLabel* _countrySubtitle = nullptr;
  QLabel* _blocked = nullptr;
  QPointer<PetSwitch> _trackers;
};

}  // namespace ostrel::ui
