// The service's protected data directory and its own paths. The directory
// holds settings, the log and update installers, so it is used only when
// nobody but root (or the service's own user) could have prepared it.
#pragma once

#include <string>

#include "common/err.h"

namespace ostrel::datadir {

// Every refusal of a data directory wraps this one error.
const Err& ErrNotProtectedDataDir();

// <root>/var/lib/ostrel.
std::string dataDir();
// The running executable, links resolved, absolute.
Result<std::string> exePath();

// Creates the directory (mode 0700) or checks an existing one, then re-applies
// the owner and mode. A link, a non-directory, a foreign owner or access for
// others is refused and left untouched.
Status ensureDataDir(const std::string& path);
// The check of an open directory descriptor (opened without following links).
Status checkDataDirHandle(int fd);

}  // namespace ostrel::datadir
