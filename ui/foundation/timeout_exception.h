// The failure of an operation that ran out of its time: one message for logs and
// for the caller to tell it apart from other failures. The operation that was
// waited for may still be running; only the wait ended.
#pragma once

#include "ui/foundation/message_exception.h"

namespace ostrel::ui {

class TimeoutException : public MessageException {
 public:
  using MessageException::MessageException;
};

}  // namespace ostrel::ui
