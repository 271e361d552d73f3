/*
 * Walks the account, address and region codes in that order, skipping absent or unknown ones. It
 * returns the first known code upper-cased, or an empty string.
 */
#include "ui/onboarding_toon/toon_initial_country.h"

#include "ui/onboarding_toon/toon_country.h"

namespace ostrel::ui {

QString toonInitialCountry(const std::optional<QString>& byAddress, const std::optional<QString>& deviceRegion,
                           const std::optional<QString>& account) {
  for (const std::optional<QString>* code : {&account, &byAddress, &deviceRegion}) {
    if (ToonCountry::known(*code)) return (*code)->toUpper();
  }
  return {};
}

}  // namespace ostrel::ui
