/*
 * Builds Err values: sentinels get a fresh identity pointer, coded errors keep their code and
 * message apart from the text, and wrapping copies the cause so that code, identity and detail
 * survive while only the text changes.
 */
#include "common/err.h"

#include <cstring>

namespace ostrel {

Err Err::Sentinel(std::string text) {
  Err e(std::move(text));
  // Each call allocates a new int, so two sentinels with equal text never match through Is.
  e.id_ = std::make_shared<const int>(0);
  return e;
}

Err Err::Coded(std::string code, std::string message) {
  Err e(code + ": " + message);
  e.code_ = std::move(code);
  e.code_message_ = std::move(message);
  return e;
}

Err Err::WithDetail(std::string text, std::shared_ptr<const ErrDetail> detail) {
  Err e(std::move(text));
  e.detail_ = std::move(detail);
  return e;
}

Err Wrap(const Err& cause, std::string_view context) {
  Err e = cause;
  e.text_ = fmt::format("{}: {}", context, cause.text_);
  return e;
}

Err WrapAfter(const Err& cause, std::string_view detail) {
  Err e = cause;
  e.text_ = fmt::format("{}{}", cause.text_, detail);
  return e;
}

Err ErrnoErr(std::string_view what, int errnum) {
  return Err(fmt::format("{}: {}", what, std::strerror(errnum)));
}

}  // namespace ostrel
