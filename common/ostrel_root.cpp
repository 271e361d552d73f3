/*
 * Returns $OSTREL_ROOT, or an empty string when it is unset.
 */
#include "common/ostrel_root.h"

#include <cstdlib>

namespace ostrel {

std::string OstrelRoot() {
  const char* root = std::getenv("OSTREL_ROOT");
  return root ? root : "";
}

}  // namespace ostrel
