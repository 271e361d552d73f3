// Split tunnelling: which traffic goes around the tunnel. A switch sends the
// local sites of the home country directly (only where the country has such a
// preset), and the user's own list of domains goes directly too. Each change
// is stored in Settings and then reloads a running tunnel with a configuration
// built from the new settings.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace ostrel::ui {

class AppLocalizations;
class LocalizationScope;
class PetSwitch;

// The screen keeps nothing of its own; what it shows lives in Settings.
struct SplitTunnelScreenState {
  // The home country as the screen was built ("" when none).
  QString country;
};

class SplitTunnelScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMargin = 20;
  static constexpr int kAddHeight = 48;
  static constexpr char kDomainHint[] = "example.com";

  explicit SplitTunnelScreen(QWidget* parent = nullptr);

  const SplitTunnelScreenState& state() const { return _state; }

  // The add dialog; a confirmed text is handed to Settings as typed, then the
  // tunnel is reloaded.
  QCoro::Task<void> _addDomain();
  // Reloads a running tunnel with the configuration of the current settings.
  QCoro::Task<void> _apply();

 private:
  void build(LocalizationScope& scope);
  QWidget* localCard(QWidget* parent);
  void fillDomains();
  QCoro::Task<void> setLocalDirect(bool on);
  QCoro::Task<void> removeDomain(QString domain);

  SplitTunnelScreenState _state;
  const AppLocalizations* _texts = nullptr;
  QPointer<PetSwitch> _localSwitch;
  QWidget* _domains = nullptr;
};

}  // namespace ostrel::ui
