// The home panel's location row: what it shows (PetHomeLocation), worked out
// from the controller's exit-location state, and the card that draws it. The
// pick row offers the choice while disconnected; the connected row names the
// exit in use and carries the change-server ring.
#pragma once

#include <QAbstractButton>
#include <QString>
#include <functional>
#include <optional>

#include "ui/connection/geo_ip.h"
#include "ui/connection/vud_ede_events.h"
#include "ui/records/exit_locations.h"

class QLabel;

namespace ostrel::ui {

class AppLocalizations;

// The content of one location row.
struct PetHomeLocation {
  QString key;       // "pet-location-pick-row" or "pet-location-row"
  QString flag;      // "⚡" for Auto; empty shows "🌐"
  QString title;     // country name or "Auto"; empty shows resolvingServer
  bool autoBadge = false;
  QString subtitle;  // empty hides it
  std::function<void()> onTap;  // none: the row takes no taps
};

// What the rows and the picker read of the controller and the pet.
struct LocationFacts {
  VudEdePhase phase = VudEdePhase::disconnected;
  bool switching = false;
  bool pickerAvailable = false;
  QString code;  // effectiveExitCountry; "" is Auto
  std::optional<GeoLocation> exit;
  bool fallbackActive = false;
  QString fallbackServed;
  bool inAir = false;  // the pet jumps or returns
  bool coolingDown = false;
};

// Which row the panel shows: the connected row while connected or switching,
// else the pick row when the picker is available, else none.
enum class LocationRowKind { none, pick, connected };
LocationRowKind locationRowKind(const LocationFacts& facts);

// The name of a geo location's country: exitCountryName of a two-letter code,
// else its country text, else its short label.
QString geoCountryName(const GeoLocation& geo, const QString& locale);
// "<flag> <name via>" of the exit's two-letter country, else of the served
// fallback code; "…" when neither is known.
QString fallbackVia(const LocationFacts& facts, const QString& locale);
// Connected, the pet on the ground, and no switch within the cooldown.
bool switchEnabled(const LocationFacts& facts);

// The rows; `open` opens the picker and becomes onTap where a tap may open it.
PetHomeLocation pickLocation(const LocationFacts& facts, const AppLocalizations& t, std::function<void()> open);
PetHomeLocation connectedLocation(const LocationFacts& facts, const AppLocalizations& t, std::function<void()> open);

// The white card of a row: flag, bold title with the Auto badge, subtitle and
// a trailing element. Its children are named "flag", "title", "badge" and
// "subtitle"; the card's object name is the row's key.
class LocationCard : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr QRgb kBadgeInk = 0xFF0E8F73;
  static constexpr QRgb kBadgeFill = 0xFFE3F6F0;
  static constexpr int kFlagSize = 24;

  explicit LocationCard(QWidget* parent = nullptr);

  void setLocation(const PetHomeLocation& location, const AppLocalizations& t);
  // Shown at the right; the card keeps every trailing widget it was given and
  // shows only the last one set (null hides them all).
  void setTrailing(QWidget* trailing);
  bool tappable() const { return static_cast<bool>(_onTap); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* _flag;
  QLabel* _title;
  QLabel* _badge;
  QLabel* _subtitle;
  QWidget* _trailingBox;
  std::function<void()> _onTap;
};

}  // namespace ostrel::ui
