#include "ui/checkup/checkup_error.h"

#include "ui/foundation/platform_exception.h"
#include "ui/foundation/timeout_exception.h"

namespace ostrel::ui {

namespace {
constexpr int kMaxErrorText = 120;
}

QString checkupErrorText(const std::exception_ptr& failure) {
  QString text;
  try {
    std::rethrow_exception(failure);
  } catch (const CheckupError& error) {
    return error.code();
  } catch (const TimeoutException&) {
    return QStringLiteral("timeout");
  } catch (const std::exception& error) {
    text = QString::fromUtf8(error.what());
  } catch (...) {
    text = QStringLiteral("unknown failure");
  }
  return text.left(kMaxErrorText);
}

}  // namespace ostrel::ui
