// Reading untrusted JSON into nlohmann::ordered_json, the value type of the UI
// and of the preferences file. Two limits of nlohmann's own parser are closed
// here: nesting is bounded, so that neither parsing nor the recursive copies
// and dumps of a value can run out of stack; and an object's members are
// gathered before the object is made, so that a wide object reads in linear
// time (ordered_json's parser looks every new key up among the members so
// far, which is quadratic).
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace ostrel::json {

// Containers around a value: far above any real document.
inline constexpr std::size_t kOrderedMaxDepth = 256;

// The one JSON value of `text` (white space around it allowed), read as
// nlohmann::ordered_json::parse reads it: members in their order, a repeated
// key in its first place with its last value, 12 and 12.0 kept apart. Throws
// nlohmann::ordered_json::parse_error for malformed text or deeper nesting
// (out_of_range for a number beyond a double, as nlohmann does).
nlohmann::ordered_json ParseOrdered(std::string_view text);

// The same, with nullopt in place of any error.
std::optional<nlohmann::ordered_json> TryParseOrdered(std::string_view text);

}  // namespace ostrel::json
