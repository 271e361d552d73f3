// The gags' key-framed values: a path through (value, seconds) keys, each key
// eased in and out from the value before it.
#pragma once

#include <utility>
#include <vector>

namespace ostrel::ui {

// (value, seconds): the value reached at the end of the key's seconds.
using ToonTrackKeys = std::vector<std::pair<double, double>>;

// The value at `t` seconds: the first key holds its own value (a pause), each
// later key moves from the one before; a key of 0 seconds or less jumps; past
// the last key its value stays. At least one key.
double _track(const ToonTrackKeys& keys, double t);

}  // namespace ostrel::ui
