// The machine-wide settings key of the service: a JSON object of value names
// to integers in <root>/etc/ostrel/registry.json. Only an administrator may
// write it, so a file that another user owns or could change is not trusted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/err.h"

namespace ostrel::platform::registry {

std::string MachineKeyPath(const std::string& root);

// The key is missing, untrusted or unreadable.
const Err& ErrKeyNotOpened();
// The value is absent or not an integer.
const Err& ErrValueNotRead();

// Reads the integer value `name` of the key file at `path`; the name's
// letter case does not matter.
Result<int64_t> ReadInt(const std::string& path, std::string_view name);

}  // namespace ostrel::platform::registry
