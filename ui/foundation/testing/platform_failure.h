// Test support: the code of the PlatformException that `run` raises, none when
// it raises nothing (any other exception passes through).
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "ui/foundation/platform_exception.h"

namespace ostrel::ui::testing {

inline std::optional<QString> platformFailureCode(const std::function<void()>& run) {
  try {
    run();
  } catch (const PlatformException& e) {
    return e.code();
  }
  return std::nullopt;
}

}  // namespace ostrel::ui::testing
