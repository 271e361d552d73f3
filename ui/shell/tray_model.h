// The tray's pure part: what the icon, its tooltip and its menu show for a
// phase of the connection controller, and the menu's six entries.
#pragma once

#include <QList>
#include <QString>
#include <cstddef>

#include "ui/connection/vud_ede_events.h"

namespace ostrel::ui {

class AppLocalizations;

struct TrayPresentation {
  QString iconAsset;
  QString tooltip;
  QString statusLabel;
  QString toggleLabel;
  bool toggleEnabled = false;
  QString openLabel;
  QString quitLabel;

  bool operator==(const TrayPresentation&) const = default;
};

std::size_t qHash(const TrayPresentation& presentation, std::size_t seed = 0);

inline constexpr char kTrayConnectedIcon[] = "assets/desktop/tray_connected.ico";
inline constexpr char kTrayDisconnectedIcon[] = "assets/desktop/tray_disconnected.ico";

// The presentation of `phase` in the catalogue `strings`. Disconnecting reads
// "Disconnected" with the Connect entry greyed out; blocked offers Disconnect
// under the disconnected icon.
TrayPresentation trayPresentationFor(VudEdePhase phase, const AppLocalizations& strings);

// One entry of the tray's context menu; `id` is what the tray plug-in handed
// out for it (0 until then).
struct TrayMenuEntry {
  QString key;   // "status", "toggle", "open", "quit"; empty for a separator
  QString kind;  // "normal" or "separator"
  QString label;
  bool disabled = true;
  int id = 0;

  bool operator==(const TrayMenuEntry&) const = default;
};

// status (disabled), separator, toggle, open, separator, quit.
QList<TrayMenuEntry> trayMenuFor(const TrayPresentation& presentation);

}  // namespace ostrel::ui

template <>
struct std::hash<ostrel::ui::TrayPresentation> {
  std::size_t operator()(const ostrel::ui::TrayPresentation& p) const noexcept { return ostrel::ui::qHash(p); }
};
