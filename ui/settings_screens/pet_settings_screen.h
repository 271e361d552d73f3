// The application's settings screen: three cards of rows and a footer. The
// first leads to the account screens and holds tracker blocking; the desktop
// card holds launch at log-on, connect on launch and the service's kill
// switch and LAN access; the last holds the legal links. The screen owns none
// of these settings: it reads the desktop ones once per opening and writes
// one when the user flips its switch.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/engine/windows_service.h"
#include "ui/foundation/app_routing.h"
#include "ui/foundation/serial_chain.h"

class QScrollArea;

namespace ostrel::ui {

class AppLocalizations;
class LocalizationScope;
class DesktopShell;

struct PetSettingsScreenState {
  std::optional<bool> launchAtStartup;
  std::optional<bool> connectOnLaunch;
  // As the service last reported them; none while it has not answered.
  std::optional<WindowsServiceSettings> serviceSettings;
  bool qrScanAvailable = false;
};

// What the screen reaches in other areas; the application's wiring binds
// them. An unbound page opens nothing.
struct PetSettingsDeps {
  DesktopShell* shell = nullptr;  // DesktopShell::instance() when none
  std::function<QWidget*()> profilePage{};  // ProfileScreen when none
  std::function<QWidget*()> diagnosticsPage{};
  // Whether the signed-in QR scanner exists (false when none) and the scan.
  std::function<QCoro::Task<bool>()> qrScanAvailable{};
  std::function<QCoro::Task<void>(QWidget* context)> scanQr{};
  // Opens the support mail; false when it could not be opened (none: false).
  std::function<QCoro::Task<bool>(const AppLocalizations& texts)> contactSupport{};
  // Opens a page in an external application (safeLaunchUrl when none).
  std::function<QCoro::Task<bool>(QUrl url)> openUrl{};
};

class PetSettingsScreen : public QWidget, private SnackMixin<PetSettingsScreen> {
  Q_OBJECT
  friend class SnackMixin<PetSettingsScreen>;

 public:
  explicit PetSettingsScreen(PetSettingsDeps deps = {}, QWidget* parent = nullptr);

  const PetSettingsScreenState& state() const { return _state; }

  // Reads launch at log-on, connect on launch and the service's settings, one
  // after another, and shows them together.
  QCoro::Task<void> _loadDesktopSettings();
  // Writes one service setting (exactly one of the two is given). Calls go
  // out one after another; each answer replaces what the switches show.
  QCoro::Task<void> _setServiceSettings(std::optional<bool> killSwitch, std::optional<bool> allowLan);
  QCoro::Task<void> _applyTrackers(bool on);
  QCoro::Task<void> _contactSupport();
  QCoro::Task<void> _setLaunchAtStartup(bool on);
  QCoro::Task<void> _setConnectOnLaunch(bool on);

 private:
  void build(LocalizationScope& scope);
  // Builds the cards anew from the state (the scroll position stays).
  void render();
  void _push(QWidget* page);
  QWidget* _windowsSection(QWidget* parent);
  QCoro::Task<void> openLegal(QString url);
  DesktopShell& shell();

  PetSettingsDeps _deps;
  PetSettingsScreenState _state;
  const AppLocalizations* _texts = nullptr;
  QScrollArea* _scroll = nullptr;
  // The service's setSettings calls, one at a time.
  SerialChain _serviceWrites;
};

}  // namespace ostrel::ui
