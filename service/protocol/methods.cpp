/*
 * Looks methods up in kMethods by exact, case-sensitive name, and falls back to kDispatchLimit for
 * unknown names or entries without a limit.
 */
#include "service/protocol/methods.h"

namespace ostrel::protocol {

const Method* FindMethod(std::string_view name) {
  for (const Method& m : kMethods) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

std::chrono::seconds TimeoutFor(std::string_view method) {
  const Method* m = FindMethod(method);
  return m && m->limit ? *m->limit : kDispatchLimit;
}

}  // namespace ostrel::protocol
