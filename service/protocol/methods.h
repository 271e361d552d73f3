// The pipe's methods: every name the service serves and the time limit of its
// dispatch, in one table that the pipe server, TimeoutFor and the engine's
// dispatch all read. The UI keeps its own list; a cross-process test
// (tests/ui) holds it to this one.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace ostrel::protocol {

enum class MethodId {
  Start,
  Reload,
  Stop,
  Status,
  IsRunning,
  Prepare,
  Logs,
  GetSettings,
  SetSettings,
  SetFallback,
  NetworkState,
  TrafficBytes,
  BlockedBytes,
  ActiveConfig,
  InstallUpdate,
};

struct Method {
  MethodId id;
  std::string_view name;  // matched exactly
  // The limit of the engine's dispatch; none for a method the pipe server
  // routes elsewhere before the engine is asked.
  std::optional<std::chrono::seconds> limit;
};

inline constexpr std::chrono::seconds kDispatchLimit{20};
inline constexpr std::chrono::seconds kConnectLimit{45};

inline constexpr Method kMethods[] = {
    {MethodId::Start, "start", kConnectLimit},
    {MethodId::Reload, "reload", kConnectLimit},
    {MethodId::Stop, "stop", kDispatchLimit},
    {MethodId::Status, "status", kDispatchLimit},
    {MethodId::IsRunning, "isRunning", kDispatchLimit},
    {MethodId::Prepare, "prepare", kDispatchLimit},
    {MethodId::Logs, "logs", kDispatchLimit},
    {MethodId::GetSettings, "getSettings", kDispatchLimit},
    {MethodId::SetSettings, "setSettings", kDispatchLimit},
    {MethodId::SetFallback, "setFallback", kDispatchLimit},
    {MethodId::NetworkState, "networkState", kDispatchLimit},
    {MethodId::TrafficBytes, "trafficBytes", kDispatchLimit},
    {MethodId::BlockedBytes, "blockedBytes", kDispatchLimit},
    {MethodId::ActiveConfig, "activeConfig", kDispatchLimit},
    // The update route bounds its own steps; the client waits up to 120 s.
    {MethodId::InstallUpdate, "installUpdate", std::nullopt},
};

// The table's entry for `name`, or null for a method the service does not serve.
const Method* FindMethod(std::string_view name);

// The limit of the dispatch of `method`: the table's, else 20 s.
std::chrono::seconds TimeoutFor(std::string_view method);

}  // namespace ostrel::protocol
