// The public-address lookup: where the backend sees the device (or, through
// the tunnel, the exit), for the home screen's location row.
#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace ostrel::ui {

struct GeoLocation {
  QString city;
  QString country;
  QString countryCode;
  QString ip;

  // The city, else the country (possibly "").
  QString shortLabel() const;
  // The regional indicator symbols of a two-letter country code (upper-cased); "" otherwise.
  QString flag() const;
  // "city, country", else whichever of the two is known, else "неизвестно"
  // (the same word in every language).
  QString place() const;

  bool operator==(const GeoLocation&) const = default;
};

class GeoIp {
 public:
  GeoIp() = delete;

  // Asks the backend in the application's language; `freshConnection` leaves
  // on a connection of its own (the tunnel that just came up). None for no
  // answer or one not marked successful; fails with MethodResultTypeError when
  // "latitude" or "longitude" is there and not a number, and with whatever the
  // API client itself throws.
  static QCoro::Task<std::optional<GeoLocation>> locate(bool freshConnection = false);
};

}  // namespace ostrel::ui
