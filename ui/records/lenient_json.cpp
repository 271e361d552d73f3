/*
 * Reads members and scalars out of a parsed Json without throwing. Each reader checks the type
 * first and gives null or none for anything else, so callers can chain jsonMember calls and fall
 * back to defaults. _asInt feeds jsonIntIn, which clamps either its result or the fallback into a
 * range.
 */
#include "ui/records/lenient_json.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ostrel::ui {

const Json* jsonMember(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

// The pointer form lets lookups chain: jsonMember(jsonMember(v, "a"), "b") is null when any level
// is missing.
const Json* jsonMember(const Json* value, std::string_view key) {
  return value ? jsonMember(*value, key) : nullptr;
}

bool jsonIsTrue(const Json* value) { return value && value->is_boolean() && value->get<bool>(); }

std::optional<qint64> _asInt(const Json* value) {
  constexpr qint64 kMax = std::numeric_limits<qint64>::max();
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto unsignedValue = value->get<std::uint64_t>();
    // An unsigned value above the qint64 maximum is pinned to that maximum.
    return unsignedValue > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<qint64>(unsignedValue);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  if (!value->is_number_float()) return std::nullopt;
  const double real = value->get<double>();
  if (!std::isfinite(real)) return std::nullopt;
  // std::round rounds halves away from zero; values past the range are pinned
  // to its ends before the conversion, which would be undefined for them.
  const double rounded = std::round(real);
  // The bounds ±9.2e18 lie inside qint64's range of about ±9.22e18, so every double that reaches
  // the cast converts. For example, 2.5 gives 3 and −2.5 gives −3.
  if (rounded >= 9.2e18) return kMax;
  if (rounded <= -9.2e18) return std::numeric_limits<qint64>::min();
  return static_cast<qint64>(rounded);
}

qint64 jsonIntIn(const Json* value, qint64 fallback, qint64 lo, qint64 hi) {
  // The fallback goes through the same clamp, so a fallback outside lo … hi comes back pinned.
  return std::clamp(_asInt(value).value_or(fallback), lo, hi);
}

std::optional<QString> jsonStringOf(const Json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  return jsonString(*value);
}

bool matchesWhole(const QRegularExpression& pattern, const QString& text) {
  const QRegularExpressionMatch match = pattern.match(text);
  return match.hasMatch() && match.capturedStart(0) == 0 && match.capturedLength(0) == text.size();
}

}  // namespace ostrel::ui
