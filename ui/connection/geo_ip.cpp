/*
 * Turns the backend's geo answer into a location with text fields and builds the labels shown from
 * it. `locate` accepts only answers whose "success" is true, rejects non-numeric coordinates, and
 * reads each text field leniently.
 */
#include "ui/connection/geo_ip.h"

#include "ui/api/api_client.h"
#include "ui/desktop/windows_service_channel.h"
#include "ui/records/lenient_json.h"
#include "ui/settings/app_locale.h"
#include "ui/settings/exit_country_names.h"

namespace ostrel::ui {
namespace {

// The text form of a member; "" when it is missing or null.
QString textOf(const Json& answer, std::string_view key) {
  const Json* value = jsonMember(answer, key);
  // Non-text values keep their text form, so a country code of 12 reads as "12".
  return value && !value->is_null() ? jsonTextForm(*value) : QString("");
}

// Coordinates are not kept, but an answer that gives them as anything but
// numbers is malformed.
void requireNumber(const Json& answer, std::string_view key) {
  // A missing or null coordinate is accepted; only a present value of another type fails.
  const Json* value = jsonMember(answer, key);
  if (value && !value->is_null() && !value->is_number()) {
    throw MethodResultTypeError("geo: \"" + std::string(key) + "\" is " + value->type_name() + ", not a number");
  }
}

}  // namespace

QString GeoLocation::shortLabel() const { return city.isEmpty() ? country : city; }

QString GeoLocation::flag() const {
  const QString code = countryCode.toUpper();
  // The code is upper-cased but not trimmed, so " de" (three characters) or "deu" give "" and "at"
  // gives the Austrian flag.
  if (code.size() != 2) return QString("");
  for (const QChar c : code) {
    if (c < u'A' || c > u'Z') return QString("");
  }
  return flagOf(code);
}

QString GeoLocation::place() const {
  if (!city.isEmpty() && !country.isEmpty()) return city + QStringLiteral(", ") + country;
  if (!country.isEmpty()) return country;
  if (!city.isEmpty()) return city;
  return QStringLiteral("неизвестно");
}

QCoro::Task<std::optional<GeoLocation>> GeoIp::locate(bool freshConnection) {
  auto call = ApiClient::geo(freshConnection, appLanguageCode());
  const std::optional<Json> answer = co_await call;
  // Only a real true counts; "true", 1, a missing member or an array answer give none.
  if (!answer || !jsonIsTrue(jsonMember(*answer, "success"))) co_return std::nullopt;
  // Checked before the location is built, so a malformed answer throws instead of returning a
  // partial location.
  requireNumber(*answer, "latitude");
  requireNumber(*answer, "longitude");
  co_return GeoLocation{textOf(*answer, "city"), textOf(*answer, "country"), textOf(*answer, "country_code"),
                        textOf(*answer, "ip")};
}

}  // namespace ostrel::ui
