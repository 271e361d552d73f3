// The root every path of the service side lies under.
#pragma once

#include <string>

namespace ostrel {

// $OSTREL_ROOT: empty in production; tests point it at a temporary tree so the
// real programs run unprivileged. Read at each call, so a test may move it;
// the programs themselves never change their environment.
std::string OstrelRoot();

}  // namespace ostrel
