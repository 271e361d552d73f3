// JSON on the UI side. Several documents depend on key order and on the
// difference between 12 and 12.0, which QJsonDocument loses; ordered_json keeps
// both. Text from outside (the backend, files, links) is read with parseJson,
// never with Json::parse: it bounds nesting and reads wide objects in linear
// time.
#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <string_view>

#include "common/ordered_json.h"

namespace ostrel::ui {

using Json = nlohmann::ordered_json;

// Deepest nesting parseJson accepts.
inline constexpr std::size_t kJsonMaxDepth = json::kOrderedMaxDepth;

// The value of a JSON text; throws Json::parse_error for malformed text or
// nesting beyond kJsonMaxDepth (Json::out_of_range for a number beyond a double).
inline Json parseJson(std::string_view text) { return json::ParseOrdered(text); }

// The same, or a discarded value (is_discarded()) where parseJson throws.
inline Json parseJsonOrDiscarded(std::string_view text) {
  auto value = json::TryParseOrdered(text);
  return value ? std::move(*value) : Json(Json::value_t::discarded);
}

// A JSON string value of a QString (UTF-8).
inline Json jsonText(const QString& text) { return Json(text.toStdString()); }

// The QString of a JSON string value; the caller checks is_string() first.
inline QString jsonString(const Json& value) {
  return QString::fromStdString(value.get_ref<const std::string&>());
}

// The text form of any JSON value: a string as it is, anything else as JSON
// ("12", "2.5", "true", "[1,2]").
inline QString jsonTextForm(const Json& value) {
  if (value.is_string()) return jsonString(value);
  return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace ostrel::ui
