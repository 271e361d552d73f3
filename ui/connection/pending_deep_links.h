// The hand-over of a link that arrived while the user was signed out: the
// connection controller asks for it once at start. The deep-link service
// installs the form that routes the kept payload; until it does, nothing is
// kept and nothing is routed. Tests install a fake.
#pragma once

#include <memory>

namespace ostrel::ui {

class PendingDeepLinks {
 public:
  virtual ~PendingDeepLinks() = default;
  // Routes a kept payload when signed in and the navigator has a state.
  virtual void consumePending() = 0;

  static PendingDeepLinks& current();
  // `links` serves until replaced; null restores the form that keeps nothing.
  static void install(std::shared_ptr<PendingDeepLinks> links);
};

}  // namespace ostrel::ui
