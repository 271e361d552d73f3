// The pipe's format: one JSON request line and one JSON response line per
// connection, the records of the fifteen methods and the error codes. The
// methods themselves and their time limits are in methods.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/err.h"
#include "common/json.h"
#include "common/json_fields.h"
#include "common/stream.h"
#include "service/protocol/methods.h"

namespace ostrel::protocol {

// The request text limit; the line feed comes on top.
inline constexpr int64_t kMaxMessage = 4 * 1024 * 1024;
// The most JSON values one request may hold. A `start` with a whole
// configuration holds a handful (the configuration is one string); a line of
// the largest size full of small values ("[0,0,...]") would decode into some
// 150 MiB, this bound into at most about 2 MiB.
inline constexpr size_t kMaxRequestValues = 16 * 1024;

namespace codes {
inline constexpr const char* BadRequest = "bad_request";
inline constexpr const char* UnknownMethod = "unknown_method";
inline constexpr const char* ForbiddenClient = "forbidden_client";
inline constexpr const char* VpnStartFailed = "vpn_start_failed";
inline constexpr const char* VpnReloadFailed = "vpn_reload_failed";
inline constexpr const char* VpnConfigFailed = "vpn_config_failed";
inline constexpr const char* VpnConfigTimeout = "vpn_config_timeout";
inline constexpr const char* UpdateFailed = "update_failed";
inline constexpr const char* UpdateRateLimited = "update_rate_limited";
inline constexpr const char* UpdateBadHash = "update_bad_hash";
inline constexpr const char* UpdateBadSignature = "update_bad_signature";
inline constexpr const char* UpdateDowngrade = "update_downgrade";
}  // namespace codes

struct Request {
  std::string Method;
  // The parameter value as sent; absent or null means no parameters.
  std::optional<json::Value> Params;
  // The params were sent as null (not left out): the update's decoder reads
  // null as the empty record but refuses absent params.
  bool ParamsNull = false;
  // Params as the update route takes them: null kept apart from absent.
  std::optional<json::Value> RawParams() const { return ParamsNull ? std::optional<json::Value>(json::Value()) : Params; }
};

struct Response {
  bool OK = false;
  std::optional<json::Value> Result;  // present whenever the method produced a value
  std::string Code;
  std::string Message;
};

struct StartParams {
  std::string Config;
  std::vector<std::string> Fallbacks;
  std::string Fallback;
  std::string DiagnosticContextID;
  bool ConnectRequestRecorded = false;
};

struct LogsParams {
  std::optional<int64_t> Lines;
};

struct SetSettingsParams {
  std::optional<bool> KillSwitch;
  std::optional<bool> AllowLan;
};

struct SetFallbackParams {
  std::vector<std::string> Configs;
  std::vector<std::string> Fallbacks;
  std::string Config;
};

struct ConfigResult {
  int64_t ConfigGeneration = 0;
  std::string ActiveConfig;
  json::Value ToJson() const;
};

// The answer to `status`.
struct ServiceStatus {
  std::string ServiceVersion;
  std::string CoreVersion;
  std::string State;
  std::string LastError;  // omitted when empty
  bool KillSwitchActive = false;
  json::Value ToJson() const;
};

struct Settings {
  bool KillSwitch = true;
  bool AllowLan = true;
  json::Value ToJson() const;
};

struct NetworkState {
  std::string Type;
  int64_t Generation = 0;
  json::Value ToJson() const;
};

struct Traffic {
  int64_t Up = 0;
  int64_t Down = 0;
  json::Value ToJson() const;
};

// The one error for an over-long line, whatever the limit was.
const Err& ErrMessageTooLarge();

// One line of at most `max` bytes, without its line ending. Callers keep one
// BufferedReader per stream so nothing read ahead is lost between lines.
Result<std::string> ReadLine(BufferedReader& in, int64_t max);
// The same over an unbuffered stream, wrapped for this one call.
Result<std::string> ReadLine(Reader& in, int64_t max);

Result<Request> DecodeRequest(std::string_view line);

// The JSON line of a response, with its final line feed. Never fails.
std::string EncodeResponse(const Response& r);
Response Success(json::Value result);
Response Failure(const Err& err);

// An error carrying a pipe code; its text is "code: message".
template <class... Args>
Err Errorf(std::string_view code, fmt::format_string<Args...> format, Args&&... args) {
  return Err::Coded(std::string(code), fmt::format(format, std::forward<Args>(args)...));
}

Status decodeParams(const std::optional<json::Value>& params, const std::vector<json::Field>& fields);
Result<StartParams> DecodeStart(const std::optional<json::Value>& params);
Result<int64_t> DecodeLogs(const std::optional<json::Value>& params);
Result<SetSettingsParams> DecodeSetSettings(const std::optional<json::Value>& params);
Result<SetFallbackParams> DecodeSetFallback(const std::optional<json::Value>& params);

}  // namespace ostrel::protocol
