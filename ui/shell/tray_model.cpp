/*
 * Turns a connection phase into a tray presentation (icon, tooltip, labels and whether the toggle
 * is enabled), and a presentation into the six-entry context menu. The shell compares successive
 * presentations to skip redundant renders, and qHash lets a presentation be hashed over all of its
 * fields.
 */
#include "ui/shell/tray_model.h"

#include <QHashFunctions>

#include "ui/l10n/app_localizations.h"

namespace ostrel::ui {

// Combines the seed with all seven fields, in declaration order.
std::size_t qHash(const TrayPresentation& p, std::size_t seed) {
  return qHashMulti(seed, p.iconAsset, p.tooltip, p.statusLabel, p.toggleLabel, p.toggleEnabled, p.openLabel,
                    p.quitLabel);
}

// Starts from the disconnected icon and an enabled Connect toggle. Only connected switches the
// icon. Blocked keeps the disconnected icon but offers Disconnect. Connecting and disconnecting
// disable the toggle, and disconnecting shows the disconnected status.
TrayPresentation trayPresentationFor(VudEdePhase phase, const AppLocalizations& strings) {
  TrayPresentation p;
  p.iconAsset = QString::fromLatin1(kTrayDisconnectedIcon);
  p.toggleLabel = strings.winTrayConnect();
  p.toggleEnabled = true;
  switch (phase) {
    case VudEdePhase::connected:
      p.iconAsset = QString::fromLatin1(kTrayConnectedIcon);
      p.statusLabel = strings.winTrayConnected();
      p.toggleLabel = strings.winTrayDisconnect();
      break;
    case VudEdePhase::blocked:
      p.statusLabel = strings.winTrafficBlocked();
      p.toggleLabel = strings.winTrayDisconnect();
      break;
    case VudEdePhase::connecting:
      p.statusLabel = strings.winTrayConnecting();
      p.toggleEnabled = false;
      break;
    case VudEdePhase::disconnecting:
      p.statusLabel = strings.winTrayDisconnected();
      p.toggleEnabled = false;
      break;
    case VudEdePhase::disconnected:
      p.statusLabel = strings.winTrayDisconnected();
      break;
  }
  // The tooltip wraps the status label, for example "Ostrel — Connected".
  p.tooltip = strings.winTrayTooltip(p.statusLabel);
  p.openLabel = strings.winTrayOpen();
  p.quitLabel = strings.winTrayQuit();
  return p;
}

// The status line and both separators are always disabled. The toggle's disabled flag is the
// inverse of toggleEnabled, and open and quit are always enabled.
QList<TrayMenuEntry> trayMenuFor(const TrayPresentation& p) {
  const QString normal = QStringLiteral("normal");
  const QString separator = QStringLiteral("separator");
  return {
      {QStringLiteral("status"), normal, p.statusLabel, true},
      {{}, separator, {}, true},
      {QStringLiteral("toggle"), normal, p.toggleLabel, !p.toggleEnabled},
      {QStringLiteral("open"), normal, p.openLabel, false},
      {{}, separator, {}, true},
      {QStringLiteral("quit"), normal, p.quitLabel, false},
  };
}

}  // namespace ostrel::ui
