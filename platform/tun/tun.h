// The tunnel adapter as the TUN driver makes it: one name, and an interface
// GUID derived from that name, so every part of the system finds the adapter
// without asking the process that created it.
#pragma once

#include <string_view>

#include "platform/iphelper/iphelper.h"

namespace ostrel::platform::tun {

// The proxy core creates the adapter under this name, the configuration
// check insists on it, and the service looks the adapter up by it.
inline constexpr std::string_view kAdapterName = "Ostrel";

// The MD5 digest of the name's bytes taken as the GUID's memory image.
iphelper::Guid AdapterGUID(std::string_view name);

}  // namespace ostrel::platform::tun
