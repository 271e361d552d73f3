// The service's rules for reading a JSON object into a record: a key matches a
// field exactly, else without regard to letter case; unknown keys are ignored;
// a later duplicate wins; null leaves a field as it is (absent); a value of
// the wrong JSON type is a decoding failure.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace ostrel::json {

// One field of a record: its JSON name and how to take a (non-null) value.
struct Field {
  std::string_view name;
  std::function<Status(const Value&)> take;
};

// Reads an object (or null, which changes nothing) into `fields`.
Status DecodeFields(const Value& v, const std::vector<Field>& fields);

// Typed readers; each fails on a value of another JSON type.
Status Take(const Value& v, bool& out);
Status Take(const Value& v, int64_t& out);  // integer literal in 64 bits only
Status Take(const Value& v, std::string& out);
Status Take(const Value& v, std::vector<std::string>& out);  // null elements read as ""
Status Take(const Value& v, Value& out);                     // any value, kept as it is

template <class T>
Status Take(const Value& v, std::optional<T>& out) {
  T value{};
  if (auto s = Take(v, value); !s) return s;
  out = std::move(value);
  return {};
}

template <class T>
Field Bind(std::string_view name, T& out) {
  return Field{name, [&out](const Value& v) { return Take(v, out); }};
}

}  // namespace ostrel::json
