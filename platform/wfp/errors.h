// The engine's error codes. They travel as an Err whose text is the code's
// message and whose detail is a SystemError holding the code, so callers can
// test for a code after any number of wraps.
#pragma once

#include <cstdint>
#include <string>

#include "common/err.h"

namespace ostrel::platform::wfp {

enum : uint32_t {
  kErrorFileNotFound = 2,
  kErrorInvalidHandle = 6,
  kErrorNotEnoughMemory = 8,
  kErrorInvalidParameter = 87,
  kFwpProviderNotFound = 0x80320005,
  kFwpSublayerNotFound = 0x80320007,
  kFwpAlreadyExists = 0x80320009,
  kFwpNoTxnInProgress = 0x8032000D,
  kFwpTxnInProgress = 0x8032000E,
  kFwpLayerNotFound = 0x80320004,
  kFwpInvalidFlags = 0x8032001E,
  kFwpNullDisplayName = 0x80320023,
  kFwpInvalidActionType = 0x80320024,
  kFwpInvalidWeight = 0x80320025,
  kFwpMatchTypeMismatch = 0x80320026,
  kFwpTypeMismatch = 0x80320027,
  kFwpInvalidCondition = 0x8032003F,
  kFwpInvalidNetMask = 0x8032001F,
};

struct SystemError : ErrDetail {
  explicit SystemError(uint32_t c) : code(c) {}
  uint32_t code;
};

// The message of a code, as the system prints it.
std::string ErrorText(uint32_t code);

// An error carrying `code`; its text is ErrorText(code).
Err SystemErr(uint32_t code);

// The code an error carries (through wraps), or 0 when it carries none.
uint32_t ErrorCode(const Err& err);

// True for an error that is exactly a code, not wrapped by anything.
bool IsBareSystemError(const Err& err);

}  // namespace ostrel::platform::wfp
