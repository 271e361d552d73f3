/*
 * Turns backend JSON into exit-location records and keeps the list of recent exit countries. Every
 * country code passes through normalizeExitCountryCode, so a code is either two upper-case letters
 * or empty, and empty means invalid or automatic. ExitLocations::parse reads the flag and ttl,
 * then, only when enabled, collects countries through ExitCountry::tryParse, dropping invalid
 * elements and later repeats of a code. SubLocation::tryParse reads a bundle's location block, and
 * exitLocationActionOf maps it to an action.
 */
#include "ui/records/exit_locations.h"

#include <QSet>
#include <algorithm>

#include "ui/records/lenient_json.h"

namespace ostrel::ui {
namespace {

constexpr qsizetype kMaxRecentExitCountries = 2;
constexpr std::chrono::seconds kDefaultTtl{60};

// The code rule applied to the text form of any JSON value (a missing one is "").
QString codeOf(const Json* value) { return value ? normalizeExitCountryCode(jsonTextForm(*value)) : QString(""); }

// A number above 0, clamped to 10 … 3600 and truncated; anything else 60 s.
std::chrono::seconds ttlOf(const Json* value) {
  // A non-number, including a numeric string such as "30", gives the default instead of being
  // read.
  if (!value || !value->is_number()) return kDefaultTtl;
  const double seconds = value->get<double>();
  // Written as !(seconds > 0) so that zero and negative values both take the default.
  if (!(seconds > 0)) return kDefaultTtl;
  // Clamped first, then truncated by the cast: 12.9 gives 12, 9.5 clamps up to 10, 7200 clamps
  // down to 3600.
  return std::chrono::seconds(static_cast<qint64>(std::clamp(seconds, 10.0, 3600.0)));
}

ExitCountryStatus statusOf(const Json* value) {
  // A missing or non-string status reads as empty text and so as ok. The comparison is
  // case-sensitive, so "Busy" is also ok.
  const QString status = jsonStringOf(value).value_or(QString());
  if (status == "busy" || status == "limited") return ExitCountryStatus::busy;
  if (status == "full") return ExitCountryStatus::full;
  if (status == "unavailable") return ExitCountryStatus::unavailable;
  return ExitCountryStatus::ok;
}

ExitLocationReason reasonOf(const Json* value) {
  // Only a missing member or JSON null is none. Any other value, including a non-string or a
  // string that is unlisted or differently cased, falls through to unknown.
  if (!value || value->is_null()) return ExitLocationReason::none;
  const QString reason = jsonStringOf(value).value_or(QString());
  if (reason == "unavailable") return ExitLocationReason::unavailable;
  if (reason == "disabled") return ExitLocationReason::disabled;
  if (reason == "pinned") return ExitLocationReason::pinned;
  if (reason == "busy") return ExitLocationReason::busy;
  if (reason == "rate_limited") return ExitLocationReason::rateLimited;
  return ExitLocationReason::unknown;
}

}  // namespace

QString normalizeExitCountryCode(const QString& code) {
  // A null QString trims to empty and so gives "". "Ää" has two characters but fails the A … Z
  // check below.
  const QString normalized = code.trimmed().toUpper();
  if (normalized.size() != 2) return QString("");
  for (const QChar c : normalized) {
    if (c < u'A' || c > u'Z') return QString("");
  }
  return normalized;
}

QStringList pushRecentExitCountry(const QStringList& recents, const QString& code) {
  const QString pushed = normalizeExitCountryCode(code);
  QStringList result;
  if (!pushed.isEmpty()) result.append(pushed);
  for (const QString& entry : recents) {
    const QString normalized = normalizeExitCountryCode(entry);
    // Only occurrences of the pushed code are removed. With an invalid code, repeats among the old
    // entries are kept as they are.
    if (normalized.isEmpty() || (!pushed.isEmpty() && normalized == pushed)) continue;
    result.append(normalized);
  }
  // Keeps the first two: " de", "bad", "", "it", "es" pushed with "" gives DE, IT.
  return result.mid(0, kMaxRecentExitCountries);
}

std::optional<ExitCountry> ExitCountry::tryParse(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const QString code = codeOf(jsonMember(value, "code"));
  if (code.isEmpty()) return std::nullopt;
  std::optional<QString> city = jsonStringOf(jsonMember(value, "city"));
  // A whitespace-only city becomes none, and a non-string city is none too.
  if (city) city = city->trimmed();
  if (city && city->isEmpty()) city.reset();
  return ExitCountry{code, city, statusOf(jsonMember(value, "status")), jsonIsTrue(jsonMember(value, "recommended"))};
}

ExitLocations ExitLocations::parse(const Json& value) {
  if (!value.is_object()) return disabled();
  ExitLocations locations;
  locations.enabled = jsonIsTrue(jsonMember(value, "enabled"));
  locations.ttl = ttlOf(jsonMember(value, "ttl"));
  const Json* countries = jsonMember(value, "countries");
  // A disabled answer keeps its ttl but gets no countries, even when countries were sent. An
  // enabled answer whose countries is missing or not an array has none, which pickerAvailable
  // reports as unavailable.
  if (!locations.enabled || !countries || !countries->is_array()) return locations;
  QSet<QString> seen;
  for (const Json& element : *countries) {
    std::optional<ExitCountry> country = ExitCountry::tryParse(element);
    if (!country || seen.contains(country->code)) continue;  // the first element with a code wins
    seen.insert(country->code);
    locations.countries.append(std::move(*country));
  }
  return locations;
}

std::optional<ExitCountry> ExitLocations::byCode(const QString& code) const {
  for (const ExitCountry& country : countries) {
    // Stored codes are upper case, so a lower-case argument finds nothing.
    if (country.code == code) return country;
  }
  return std::nullopt;
}

std::optional<SubLocation> SubLocation::tryParse(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const QString requested = codeOf(jsonMember(value, "requested"));
  if (requested.isEmpty()) return std::nullopt;
  const QString served = codeOf(jsonMember(value, "served"));
  // An invalid or missing served code becomes none rather than rejecting the whole block.
  return SubLocation{requested, served.isEmpty() ? std::nullopt : std::optional<QString>(served),
                     jsonIsTrue(jsonMember(value, "fallback")), reasonOf(jsonMember(value, "reason"))};
}

ExitLocationAction exitLocationActionOf(const std::optional<SubLocation>& location) {
  if (!location) return ExitLocationAction::served;
  switch (location->reason) {
    case ExitLocationReason::disabled:
      return ExitLocationAction::disabled;
    case ExitLocationReason::busy:
      return ExitLocationAction::fallback;
    case ExitLocationReason::rateLimited:
      return ExitLocationAction::rateLimited;
    case ExitLocationReason::none:
    case ExitLocationReason::unavailable:
    case ExitLocationReason::pinned:
    case ExitLocationReason::unknown:
      break;
  }
  // For the remaining reasons the fallback flag decides, and that flag counts only when it is the
  // JSON boolean true.
  return location->fallback ? ExitLocationAction::fallback : ExitLocationAction::served;
}

QString toString(ExitCountryStatus status) {
  static const char* const names[] = {"ok", "busy", "full", "unavailable"};
  // Each names array follows its enum's declaration order, so the cast indexes the matching name.
  // A new enum value needs a name at the same position.
  return QStringLiteral("ExitCountryStatus.") + QLatin1String(names[static_cast<int>(status)]);
}

QString toString(ExitLocationReason reason) {
  static const char* const names[] = {"none", "unavailable", "disabled", "pinned", "busy", "rateLimited", "unknown"};
  return QStringLiteral("ExitLocationReason.") + QLatin1String(names[static_cast<int>(reason)]);
}

QString toString(ExitLocationAction action) {
  static const char* const names[] = {"served", "fallback", "disabled", "rateLimited"};
  return QStringLiteral("ExitLocationAction.") + QLatin1String(names[static_cast<int>(action)]);
}

}  // namespace ostrel::ui
