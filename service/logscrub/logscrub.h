// Cleaning of the proxy core's output before it reaches the service log or
// the user interface: which lines are errors, and the removal of URLs,
// identifiers, addresses and host names (the proxy server's own host stays
// readable). Safe on untrusted input: linear time, no recursion.
#pragma once

#include <string>
#include <string_view>

namespace ostrel::logscrub {

// A line is an error line when its leftmost level tag is [Error], or, without
// a tag, when it holds anything but white space.
bool IsErrorLine(std::string_view line);

// The scrubbed text: invalid UTF-8 runs as "?", control characters (but tab)
// as blanks, URLs as "<url>", UUIDs as "<id>", IP addresses as "<ip>", host
// names as "<host>"; matches whose host is `keep` (or a name under it) stay.
// At most 400 bytes plus "…", trimmed.
std::string Scrub(std::string_view text, std::string_view keep);

}  // namespace ostrel::logscrub
