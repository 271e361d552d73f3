// Exit locations: the country code rule, the recent exit countries, the exit
// locations document of the backend and the location block of a configuration
// bundle answer.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

#include "ui/foundation/json.h"

namespace ostrel::ui {

// Trimmed and upper-cased; kept only when it is exactly two letters A … Z,
// else "" (the automatic choice). A null text gives "".
QString normalizeExitCountryCode(const QString& code);

// The recent exit countries with `code` pushed: every entry normalised and the
// invalid ones dropped, a valid code put first without its other occurrences,
// at most two entries. An invalid code only cleans the list.
QStringList pushRecentExitCountry(const QStringList& recents, const QString& code);

// ---- The exit locations document (the body of /api/locations) ----

enum class ExitCountryStatus { ok, busy, full, unavailable };

// One offered exit country.
struct ExitCountry {
  QString code;                 // two letters A … Z
  std::optional<QString> city;  // trimmed, never blank
  ExitCountryStatus status = ExitCountryStatus::ok;
  bool recommended = false;

  // None when `value` is not an object or its code is not valid.
  static std::optional<ExitCountry> tryParse(const Json& value);

  bool operator==(const ExitCountry&) const = default;
};

// The offered exit countries and how long the answer is fresh.
struct ExitLocations {
  bool enabled = false;
  QList<ExitCountry> countries;  // document order, at most one per code
  std::chrono::seconds ttl{60};

  // The disabled default: (false, no countries, 60 s); also the value before
  // any answer and after a failure.
  static ExitLocations disabled() { return {}; }
  // Never fails: anything that is not an object gives the disabled default.
  static ExitLocations parse(const Json& value);

  // The first country with exactly this code (not normalised), or none.
  std::optional<ExitCountry> byCode(const QString& code) const;
  // Enabled with at least one country.
  bool pickerAvailable() const { return enabled && !countries.isEmpty(); }

  bool operator==(const ExitLocations&) const = default;
};

// ---- The location block of a configuration bundle answer ----

// Why the backend served what it served.
enum class ExitLocationReason { none, unavailable, disabled, pinned, busy, rateLimited, unknown };

// Which exit country the client asked for and which one it got.
struct SubLocation {
  QString requested;              // a valid code
  std::optional<QString> served;  // a valid code, or none
  bool fallback = false;
  ExitLocationReason reason = ExitLocationReason::none;

  // None when `value` is not an object or its "requested" is not a valid code.
  static std::optional<SubLocation> tryParse(const Json& value);

  bool operator==(const SubLocation&) const = default;
};

// What the connection controller does with a location block.
enum class ExitLocationAction { served, fallback, disabled, rateLimited };

// No block: served; disabled, busy and rateLimited by their reason; any other
// reason: fallback when the block says so, else served.
ExitLocationAction exitLocationActionOf(const std::optional<SubLocation>& location);

// "ExitCountryStatus.busy", "ExitLocationReason.rateLimited", "ExitLocationAction.served".
QString toString(ExitCountryStatus status);
QString toString(ExitLocationReason reason);
QString toString(ExitLocationAction action);

}  // namespace ostrel::ui
