// JSON on the UI side. Several documents depend on key order and on the
// difference between 12 and 12.0, which QJsonDocument loses; ordered_json keeps
// both.
#pragma once

#include <QString>
#include <nlohmann/json.hpp>

namespace ostrel::ui {

using Json = nlohmann::ordered_json;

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
