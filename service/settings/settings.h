// The service's two user settings, kept in settings.json in the data
// directory so that they survive restarts.
#pragma once

#include <optional>
#include <string>

#include "common/err.h"

namespace ostrel::settings {

struct Settings {
  bool KillSwitch = true;
  bool AllowLan = true;
  bool operator==(const Settings&) const = default;
};

struct Loaded {
  Settings settings;         // the defaults when `error` is set
  std::optional<Err> error;  // unreadable or corrupt file; none when missing
};

// Reads `path`; a missing file gives the defaults without an error.
Loaded Load(const std::string& path);

// Writes `path` atomically (temporary file beside it, flushed, renamed over
// it); on failure the old file is unchanged and no temporary file remains.
Status Save(const std::string& path, const Settings& s);

// Removes the temporary files of saves that were killed before their rename
// (".settings-XXXXXX.tmp" in `dir`); returns how many. Only for a directory
// no Save is writing to at the same time: the service calls it at start-up,
// once it holds the pipe and so is the only service running.
int RemoveStaleTemporaries(const std::string& dir);

// The exact bytes Save writes.
std::string Encode(const Settings& s);

}  // namespace ostrel::settings
