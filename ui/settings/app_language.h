// The application's own choice of language, which overrides the system's.
#pragma once

#include <optional>

#include "ui/foundation/observable.h"
#include "ui/l10n/locale_code.h"

namespace ostrel::ui {

class AppLanguage {
 public:
  // None: follow the system. No screen of this build sets it; the
  // application root rebuilds with it as its locale.
  static inline ObservableValue<std::optional<LocaleCode>> override{std::nullopt};
};

}  // namespace ostrel::ui
