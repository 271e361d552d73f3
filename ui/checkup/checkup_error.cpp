/*
 * Turns a captured failure into a fact's short text: a CheckupError's code, "timeout" for a
 * TimeoutException, otherwise whatever the caller's naming function returns.
 */
#include "ui/checkup/checkup_error.h"

#include "ui/foundation/platform_exception.h"
#include "ui/foundation/timeout_exception.h"

namespace ostrel::ui {

namespace {
constexpr int kMaxErrorText = 120;
}

QString failureMessage(const std::exception* failure) {
  if (!failure) return QStringLiteral("unknown failure");
  return QString::fromUtf8(failure->what()).left(kMaxErrorText);
}

QString checkupErrorText(const std::exception_ptr& failure, OtherFailureText other) {
  try {
    // Rethrowing lets the handlers sort the failure by type. CheckupError is caught before
    // std::exception, its base, which would otherwise take it; a throw that is no std::exception
    // reaches `other` with null.
    std::rethrow_exception(failure);
  } catch (const CheckupError& error) {
    return error.code();
  } catch (const TimeoutException&) {
    return QStringLiteral("timeout");
  } catch (const std::exception& error) {
    return other(&error);
  } catch (...) {
  }
  return other(nullptr);
}

}  // namespace ostrel::ui
