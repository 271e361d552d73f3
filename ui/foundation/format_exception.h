// The failure of reading a text that is not in the expected form (a share
// link, a configuration parameter): one message, meant for logs and for the
// caller to map; never a platform failure.
#pragma once

#include "ui/foundation/message_exception.h"

namespace ostrel::ui {

class FormatException : public MessageException {
 public:
  using MessageException::MessageException;
};

}  // namespace ostrel::ui
