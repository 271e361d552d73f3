/*
 * Keeps the process-wide PendingDeepLinks in a function-local static, starting with a form whose
 * consumePending does nothing, and lets install replace it.
 */
#include "ui/connection/pending_deep_links.h"

namespace ostrel::ui {
namespace {

class NoPendingDeepLinks final : public PendingDeepLinks {
 public:
  void consumePending() override {}
};

std::shared_ptr<PendingDeepLinks>& installed() {
  static std::shared_ptr<PendingDeepLinks> links = std::make_shared<NoPendingDeepLinks>();
  return links;
}

}  // namespace

PendingDeepLinks& PendingDeepLinks::current() { return *installed(); }

void PendingDeepLinks::install(std::shared_ptr<PendingDeepLinks> links) {
  // A null argument falls back to the do-nothing form, so current() always has an object to
  // return.
  installed() = links ? std::move(links) : std::make_shared<NoPendingDeepLinks>();
}

}  // namespace ostrel::ui
