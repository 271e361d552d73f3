// The home screen's pure parts: the status line chosen from the controller's
// state, the colour of its title, the two live figures and the height of the
// expanded scene.
#pragma once

#include <QMarginsF>
#include <QRgb>
#include <QSizeF>
#include <QString>
#include <chrono>
#include <optional>

#include "ui/connection/vud_ede_events.h"

namespace ostrel::ui {

class AppLocalizations;

enum class PetHomeStatusKind { switching, blocked, connecting, braked, on, disconnecting, off };

struct PetHomeStatus {
  PetHomeStatusKind kind = PetHomeStatusKind::off;
  QString title;
  QString subtitle;
  std::optional<QString> tail;  // drawn emphasised after the subtitle

  bool operator==(const PetHomeStatus&) const = default;
};

// What the status line reads of the controller.
struct PetHomeStatusInputs {
  VudEdePhase phase = VudEdePhase::disconnected;
  bool switching = false;
  bool retryBrakeActive = false;
  bool usingSavedRoute = false;
  QString exitLabel;      // the exit location's short label, "" without one
  QString detectedLabel;  // the detected location's short label, "" without one
  bool serviceUnavailable = false;  // the service went out of reach and took the tunnel with it
};

// The first row of the status table whose condition holds.
PetHomeStatus petHomeStatus(const PetHomeStatusInputs& in, const AppLocalizations& t);

// Amber while braked, connecting or disconnecting, green while connected,
// red otherwise (disconnected, blocked).
QRgb petHomeTitleColor(PetHomeStatusKind kind, VudEdePhase phase);

// Download rate in bytes per second as Mbit/s with one decimal ("3.4").
QString petHomeRateText(double bytesPerSecond);
// Whole minutes (at least two digits, not wrapped at 60), a colon and the
// seconds ("125:03", "01:05").
QString petHomeSessionText(std::chrono::milliseconds session);

struct PetHomeLayout {
  static constexpr double kCollapsedHeader = 132;
  // The expanded scene's height for a screen of `size` with `insets`.
  static double sceneHeightFor(QSizeF size, QMarginsF insets);
  // How far the header is collapsed (0 expanded, 1 collapsed) at a header
  // height, with the expanded height and the top inset.
  static double collapseFor(double headerHeight, double expandedHeight, double topInset);
};

}  // namespace ostrel::ui
