/*
 * Maps the engine's numeric codes to their system messages and wraps a code in an Err whose detail
 * is a SystemError. SystemErr builds such errors from ErrorText. ErrorCode and IsBareSystemError
 * read the code back, or tell whether an error is nothing more than that code.
 */
#include "platform/wfp/errors.h"

#include <fmt/format.h>

namespace ostrel::platform::wfp {

std::string ErrorText(uint32_t code) {
  switch (code) {
    case kErrorFileNotFound: return "The system cannot find the file specified.";
    case kErrorInvalidHandle: return "The handle is invalid.";
    case kErrorNotEnoughMemory: return "Not enough memory resources are available to process this command.";
    case kErrorInvalidParameter: return "The parameter is incorrect.";
    case kFwpLayerNotFound: return "The layer does not exist.";
    case kFwpProviderNotFound: return "The provider does not exist.";
    case kFwpSublayerNotFound: return "The sublayer does not exist.";
    case kFwpAlreadyExists: return "An object with that GUID or LUID already exists.";
    case kFwpNoTxnInProgress: return "The call must be made from within an explicit transaction.";
    case kFwpTxnInProgress: return "The call is not allowed from within an explicit transaction.";
    case kFwpInvalidFlags: return "The flags or combination of flags are invalid.";
    case kFwpInvalidNetMask: return "The net mask is not valid.";
    case kFwpNullDisplayName: return "The displayData.name field cannot be null.";
    case kFwpInvalidActionType: return "The action type is not one of the allowed action types for a filter.";
    case kFwpInvalidWeight: return "The filter weight is not valid.";
    case kFwpMatchTypeMismatch: return "A filter condition contains a match type that is not compatible with the operands.";
    case kFwpTypeMismatch: return "An FWP_VALUE or FWPM_CONDITION_VALUE is of the wrong type.";
    case kFwpInvalidCondition: return "The filter condition is not valid for the layer.";
  }
  // Any code without a case falls through to a hex form padded to eight digits, so 42 gives
  // "Unknown error 0x0000002A.".
  return fmt::format("Unknown error 0x{:08X}.", code);
}

Err SystemErr(uint32_t code) {
  return Err::WithDetail(ErrorText(code), std::make_shared<const SystemError>(code));
}

uint32_t ErrorCode(const Err& err) {
  const auto* d = err.As<SystemError>();
  // Zero doubles as the no-code answer; none of the listed codes is zero.
  return d ? d->code : 0;
}

bool IsBareSystemError(const Err& err) {
  const auto* d = err.As<SystemError>();
  // An error counts as bare only while its text still equals the code's own message; a wrap that
  // changes the text makes this false even though the detail is still found.
  return d && err.Text() == ErrorText(d->code);
}

}  // namespace ostrel::platform::wfp
