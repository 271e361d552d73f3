// The stand-in backend's answers and the readers of its requests, shared by
// its route groups.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "ui/api/testing/loopback_backend.h"

namespace ostrel::standins {

using Json = nlohmann::ordered_json;
using ui::testing::LoopbackReply;
using ui::testing::LoopbackRequest;

LoopbackReply JsonReply(int status, const Json& body);
// {"error": key} with the status.
LoopbackReply Error(int status, const char* key);

// The request's body as a JSON object, or none (the server bounded its size).
std::optional<Json> BodyObject(const LoopbackRequest& request);
// The string member `key`, or "" when it is absent or no string.
std::string TextMember(const Json& object, const char* key);
// The value of `key` in the request's query, percent-decoded; "" when absent.
std::string QueryValue(const LoopbackRequest& request, const char* key);
// `text` when it is a plausible name or id a client sends: not empty, at most
// `maxBytes`, no control character (it may reach the console); else none.
std::optional<std::string> CleanText(const std::string& text, std::size_t maxBytes);

}  // namespace ostrel::standins
