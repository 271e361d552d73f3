// Test support: a gate for the reply of a fake operation. Open, the fake
// answers at once; closed, it answers when the test opens it. Test code only.
#pragma once

#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/foundation/pending_result.h"

namespace ostrel::ui::testing {

class ReplyGate {
 public:
  // Calls that pass from now on wait.
  void close() { _held.emplace(); }
  // Lets the calls waiting now go on; later calls pass at once.
  void open() {
    if (!_held) return;
    PendingResult<void> held = *_held;
    _held.reset();
    held.complete();
  }
  // Takes the calls waiting now aside (opened later through the result); later
  // calls pass at once.
  PendingResult<void> detach() {
    PendingResult<void> held = _held.value_or(PendingResult<void>());
    _held.reset();
    return held;
  }
  // Awaited by the fake before it answers.
  QCoro::Task<void> pass() const {
    if (!_held) co_return;
    auto wait = _held->result();
    co_await wait;
  }

 private:
  std::optional<PendingResult<void>> _held;
};

}  // namespace ostrel::ui::testing
