/*
 * Reads request lines, decodes requests and their per-method parameters, and encodes responses for
 * the pipe. ReadLine gathers slices from a BufferedReader up to a line feed while holding the byte
 * limit; DecodeRequest parses the first JSON value under a value bound and binds method and
 * params; the Decode helpers check params into typed records. EncodeResponse writes the envelope
 * around the encoded result, and Failure maps any error to a pipe code, using vpn_start_failed for
 * errors without one.
 */
#include "service/protocol/protocol.h"

#include "common/text.h"

namespace ostrel::protocol {
namespace {

using json::Value;

// ReadLine returns this same error whatever max was, so its text names 4 MiB even for smaller
// limits.
const Err& kMessageTooLarge = *new Err(Err::Sentinel("message exceeds 4 MiB"));  // never destroyed: tasks may read it during exit

// Strips every trailing CR and LF, so "abc\r\r\n" becomes "abc".
std::string_view TrimLineEnd(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// Whether an object holds `key`, matched as its fields are (any letter case).
bool HasMember(const Value& v, std::string_view key) {
  if (!v.IsObject()) return false;
  for (const auto& member : v.AsObject()) {
    if (EqualFoldAscii(member.first, key)) return true;
  }
  return false;
}

Value Obj(std::initializer_list<std::pair<const char*, Value>> members) {
  Value v = Value::MakeObject();
  v.AsObject().reserve(members.size() + 1);  // room for one optional member more
  for (const auto& [k, m] : members) v.Set(k, m);
  return v;
}

}  // namespace

Value ConfigResult::ToJson() const {
  return Obj({{"configGeneration", Value::Int(ConfigGeneration)}, {"activeConfig", Value(ActiveConfig)}});
}

Value ServiceStatus::ToJson() const {
  Value v = Obj({{"serviceVersion", Value(ServiceVersion)},
                 {"coreVersion", Value(CoreVersion)},
                 {"state", Value(State)}});
  if (!LastError.empty()) v.Set("lastError", Value(LastError));
  v.Set("killSwitchActive", Value(KillSwitchActive));
  return v;
}

Value Settings::ToJson() const {
  return Obj({{"killSwitch", Value(KillSwitch)}, {"allowLan", Value(AllowLan)}});
}

Value NetworkState::ToJson() const {
  return Obj({{"type", Value(Type)}, {"generation", Value::Int(Generation)}});
}

Value Traffic::ToJson() const { return Obj({{"up", Value::Int(Up)}, {"down", Value::Int(Down)}}); }

const Err& ErrMessageTooLarge() { return kMessageTooLarge; }

Result<std::string> ReadLine(BufferedReader& in, int64_t max) {
  std::string line;
  // The one extra byte is the line feed, which the slice includes: max bytes plus "\n" pass, while
  // max bytes plus "\r\n" exceed the limit.
  const auto limit = static_cast<size_t>(max) + 1;
  while (true) {
    auto slice = in.ReadSlice('\n');
    if (!slice) return Fail(slice.error());
    if (line.size() + slice->data.size() > limit) return Fail(kMessageTooLarge);
    line.append(slice->data);
    switch (slice->end) {
      case BufferedReader::SliceEnd::Delimiter:
        return std::string(TrimLineEnd(line));
      case BufferedReader::SliceEnd::BufferFull:
        continue;
      case BufferedReader::SliceEnd::EndOfStream: {
        // Nothing read at all is end of stream, not an empty line.
        if (line.empty()) return Fail(ErrEndOfStream());
        const std::string_view rest = TrimLineEnd(line);
        // Without a delimiter the limit applies to the trimmed text, so max bytes with no line
        // feed pass and max + 1 do not.
        if (rest.size() > static_cast<size_t>(max)) return Fail(kMessageTooLarge);
        return std::string(rest);
      }
    }
  }
}

Result<std::string> ReadLine(Reader& in, int64_t max) {
  // An existing BufferedReader is reused so bytes it already read ahead stay available to later
  // calls; otherwise a temporary wrapper serves this call only.
  if (auto* buffered = dynamic_cast<BufferedReader*>(&in)) return ReadLine(*buffered, max);
  BufferedReader wrapped(in);
  return ReadLine(wrapped, max);
}

Result<Request> DecodeRequest(std::string_view line) {
  auto parsed = json::ParseFirst(line, kMaxRequestValues);
  // Too many values gets its own message, checked before the generic parse failure.
  if (!parsed && parsed.error().Is(json::ErrTooManyValues())) {
    return Fail(Errorf(codes::BadRequest, "request has too many values"));
  }
  Request req;
  Value params;
  // Any parse or field-type failure, such as a non-object line or a numeric method, is reported as
  // invalid JSON.
  if (!parsed || !json::DecodeFields(parsed->value, {json::Bind("method", req.Method),
                                                     json::Bind("params", params)})) {
    return Fail(Errorf(codes::BadRequest, "invalid JSON request"));
  }
  // A missing method key, a null document and an empty string all end here.
  if (req.Method.empty()) return Fail(Errorf(codes::BadRequest, "method is required"));
  if (!params.IsNull()) {
    req.Params = std::move(params);
  } else {
    // Null and absent params both leave Params empty; ParamsNull records whether the key was
    // present, matched in any letter case.
    req.ParamsNull = HasMember(parsed->value, "params");
  }
  return req;
}

std::string EncodeResponse(const Response& r) {
  // The envelope is written around the encoded result, rather than the
  // result copied into a document of its own: this is every answer's path.
  std::string result;
  if (r.Result) {
    auto text = json::Encode(*r.Result, json::KeyOrder::Insertion);
    // An unencodable result, such as NaN, becomes a bad_request failure; that failure has no
    // result, so the recursion stops after one step.
    if (!text) return EncodeResponse(Failure(Errorf(codes::BadRequest, "unencodable result")));
    result = std::move(*text);
  }
  std::string out;
  out.reserve(result.size() + r.Code.size() + r.Message.size() + 48);
  out += r.OK ? "{\"ok\":true" : "{\"ok\":false";
  if (r.Result) {
    out += ",\"result\":";
    out += result;
  }
  if (!r.Code.empty()) {
    out += ",\"code\":";
    out += json::QuoteString(r.Code);
  }
  if (!r.Message.empty()) {
    out += ",\"message\":";
    out += json::QuoteString(r.Message);
  }
  out += "}\n";
  return out;
}

Response Success(Value result) {
  Response r;
  r.OK = true;
  r.Result = std::move(result);
  return r;
}

Response Failure(const Err& err) {
  Response r;
  // A coded error inside wrapping keeps its code and bare message; any other error is reported as
  // vpn_start_failed with its full text.
  if (err.HasCode()) {
    r.Code = err.Code();
    r.Message = err.CodeMessage();
  } else {
    r.Code = codes::VpnStartFailed;
    r.Message = err.Text();
  }
  return r;
}

Status decodeParams(const std::optional<Value>& params, const std::vector<json::Field>& fields) {
  // Absent or null params leave every field at its default.
  if (!params || params->IsNull()) return {};
  if (!json::DecodeFields(*params, fields)) return Fail(Errorf(codes::BadRequest, "invalid params"));
  return {};
}

Result<StartParams> DecodeStart(const std::optional<Value>& params) {
  StartParams p;
  if (auto s = decodeParams(params, {json::Bind("config", p.Config), json::Bind("fallbacks", p.Fallbacks),
                                     json::Bind("fallback", p.Fallback),
                                     json::Bind("diagnosticContextId", p.DiagnosticContextID),
                                     json::Bind("connectRequestRecorded", p.ConnectRequestRecorded)});
      !s) {
    return Fail(s.error());
  }
  // Whitespace-only config is refused, but the value kept is untrimmed.
  if (TrimSpace(p.Config).empty()) return Fail(Errorf(codes::BadRequest, "config is required"));
  return p;
}

Result<int64_t> DecodeLogs(const std::optional<Value>& params) {
  LogsParams p;
  if (auto s = decodeParams(params, {json::Bind("lines", p.Lines)}); !s) return Fail(s.error());
  // No lines given means 200; larger counts are capped at 500.
  if (!p.Lines) return 200;
  if (*p.Lines <= 0) return Fail(Errorf(codes::BadRequest, "lines must be positive"));
  return std::min<int64_t>(*p.Lines, 500);
}

Result<SetSettingsParams> DecodeSetSettings(const std::optional<Value>& params) {
  SetSettingsParams p;
  if (auto s = decodeParams(params, {json::Bind("killSwitch", p.KillSwitch), json::Bind("allowLan", p.AllowLan)});
      !s) {
    return Fail(s.error());
  }
  return p;
}

Result<SetFallbackParams> DecodeSetFallback(const std::optional<Value>& params) {
  SetFallbackParams p;
  if (auto s = decodeParams(params, {json::Bind("configs", p.Configs), json::Bind("fallbacks", p.Fallbacks),
                                     json::Bind("config", p.Config)});
      !s) {
    return Fail(s.error());
  }
  return p;
}

}  // namespace ostrel::protocol
