// Registering the program as the system service "Ostrel" and removing it.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "common/err.h"
#include "platform/svcmgr/svcmgr.h"

namespace ostrel::host {

inline constexpr const char* kServiceName = "ostrel";

// Writes one line of console output.
using PrintFn = std::function<void(const std::string&)>;

// Registers (or updates in place) and starts the service, waiting until it runs.
Status Install();
// Stops and removes the service; a service that is not registered is fine.
// `removeStaleAdapter` closes a leftover tunnel adapter.
Status Uninstall(const PrintFn& print, const std::function<void(const PrintFn&)>& removeStaleAdapter);

// The same with a given way to reach the service manager and given paths
// (tests use a simulated manager).
using ConnectFn = std::function<Result<std::unique_ptr<platform::svcmgr::Manager>>()>;
Status InstallWith(const ConnectFn& connect, const std::string& exe, const std::string& dataDirPath);
Status UninstallWith(platform::svcmgr::Manager& scm, const PrintFn& print);

Status stopAndWait(platform::svcmgr::Service& svc, std::chrono::milliseconds limit);
Status waitState(platform::svcmgr::Service& svc, platform::svcmgr::State want, std::chrono::milliseconds limit);

}  // namespace ostrel::host
