// The country the cartoon onboarding's country step starts from.
#pragma once

#include <QString>
#include <optional>

namespace ostrel::ui {

// The first of these that ToonCountry knows, in capitals: the account's
// country, the country of the public address, the device region; else "".
QString toonInitialCountry(const std::optional<QString>& byAddress, const std::optional<QString>& deviceRegion,
                           const std::optional<QString>& account);

}  // namespace ostrel::ui
