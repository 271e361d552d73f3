// The pipe's request line, then the decoder of every method that reads
// params: each decoding failure carries bad_request, and whatever is answered
// is one valid JSON line.
#include <optional>
#include <string>

#include "common/json.h"
#include "common/text.h"
#include "fuzz/check.h"
#include "service/protocol/protocol.h"
#include "service/update/update.h"

namespace {

using namespace ostrel;
using protocol::Response;

// One line: a JSON object with a boolean "ok", then exactly one line feed.
void CheckLine(const std::string& line) {
  FUZZ_CHECK(!line.empty() && line.back() == '\n');
  FUZZ_CHECK(line.find('\n') == line.size() - 1);
  FUZZ_CHECK(ValidUtf8(line));
  auto v = json::Parse(std::string_view(line).substr(0, line.size() - 1));
  FUZZ_CHECK(v.has_value() && v->IsObject());
  const json::Value* ok = v->Find("ok");
  FUZZ_CHECK(ok && ok->IsBool());
  FUZZ_CHECK((v->Find("result") != nullptr) == ok->AsBool());
  FUZZ_CHECK((v->Find("code") != nullptr) == !ok->AsBool());
}

// A failed decode answers bad_request; a successful one answers its result.
template <class T>
void Answer(const ::ostrel::Result<T>& r, const std::optional<json::Value>& result) {
  if (!r) {
    FUZZ_CHECK(r.error().HasCode() && r.error().Code() == protocol::codes::BadRequest);
    CheckLine(protocol::EncodeResponse(protocol::Failure(r.error())));
    return;
  }
  CheckLine(protocol::EncodeResponse(protocol::Success(result.value_or(json::Value(true)))));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto req = protocol::DecodeRequest(fuzz::Text(data, size));
  if (!req) {
    Answer(req, std::nullopt);
    return 0;
  }
  FUZZ_CHECK(!req->Method.empty());
  FUZZ_CHECK(!req->Params || !req->Params->IsNull());
  // Every decoder runs on the params whatever the method, for reach.
  const auto& params = req->Params;
  auto start = protocol::DecodeStart(params);
  if (start) FUZZ_CHECK(!TrimSpace(start->Config).empty());
  Answer(start, start ? std::optional(protocol::ConfigResult{1, start->Config}.ToJson()) : std::nullopt);
  auto logs = protocol::DecodeLogs(params);
  if (logs) FUZZ_CHECK(*logs >= 1 && *logs <= 500);
  Answer(logs, logs ? std::optional(json::Value::Int(*logs)) : std::nullopt);
  auto settings = protocol::DecodeSetSettings(params);
  Answer(settings, settings ? std::optional(protocol::Settings{settings->KillSwitch.value_or(true),
                                                               settings->AllowLan.value_or(true)}
                                                .ToJson())
                            : std::nullopt);
  auto fallback = protocol::DecodeSetFallback(params);
  Answer(fallback, std::nullopt);
  auto update = update::DecodeParams(params);
  Answer(update, update ? std::optional(json::Value(update->Path)) : std::nullopt);
  // The method name comes back in an error text as it came.
  CheckLine(protocol::EncodeResponse(
      protocol::Failure(protocol::Errorf(protocol::codes::UnknownMethod, "unknown method {}", req->Method))));
  return 0;
}
