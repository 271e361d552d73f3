/*
 * Builds the two launch errors declared in core.h: an Err carrying a CoreError with text "stage:
 * message", and the not-ready sentinel, created once.
 */
#include "service/coreprocess/core.h"

namespace ostrel::coreprocess {

Err NewCoreError(std::string stage, std::string message) {
  auto detail = std::make_shared<CoreError>();
  detail->Stage = std::move(stage);
  detail->Message = std::move(message);
  std::string text = detail->Text();
  return Err::WithDetail(std::move(text), std::move(detail));
}

const Err& ErrCoreNotReady() {
  static const Err err = Err::Sentinel("core did not become ready in time");
  return err;
}

}  // namespace ostrel::coreprocess
