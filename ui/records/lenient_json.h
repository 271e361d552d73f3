// Reading backend JSON leniently: a value of the wrong type counts as absent,
// numbers are clamped by their readers, a flag is true only for the JSON
// boolean true. Nothing here throws.
#pragma once

#include <QRegularExpression>
#include <QString>
#include <optional>
#include <string_view>

#include "ui/foundation/json.h"

namespace ostrel::ui {

// The member `key` of an object; null for a missing member or a value that is
// not an object.
const Json* jsonMember(const Json& value, std::string_view key);
const Json* jsonMember(const Json* value, std::string_view key);

// True only for the JSON boolean true.
bool jsonIsTrue(const Json* value);

// The number rule: an integer as it is (beyond the 64-bit range clamped into
// it), a finite real rounded to the nearest integer with halves away from zero;
// anything else (absent, null, text, boolean, NaN, infinite) is none.
std::optional<qint64> _asInt(const Json* value);

// The number rule clamped into lo … hi, or `fallback` (also clamped) when absent.
qint64 jsonIntIn(const Json* value, qint64 fallback, qint64 lo, qint64 hi);

// The text of a JSON string; none for any other value.
std::optional<QString> jsonStringOf(const Json* value);

// True when `pattern` matches all of `text` (a pattern's $ alone would also
// accept a text with one more final newline).
bool matchesWhole(const QRegularExpression& pattern, const QString& text);

}  // namespace ostrel::ui
