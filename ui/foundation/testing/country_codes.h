// Test support: the country codes the UI lists (the flags the flag font must
// draw) and the pictographs the screens write that the text font lacks.
#pragma once

#include <QString>

namespace ostrel::ui::testing {

inline constexpr const char* kCountryCodes[] = {
    "AF", "AL", "DZ", "AR", "AM", "AU", "AT", "AZ", "BH", "BD", "BY", "BE", "BO", "BA", "BR", "BG", "KH",
    "CM", "CA", "CL", "CN", "CO", "CR", "HR", "CY", "CZ", "DK", "DO", "EC", "EG", "EE", "ET", "FI", "FR",
    "GE", "DE", "GH", "GR", "GT", "HK", "HU", "IS", "IN", "ID", "IR", "IQ", "IE", "IL", "IT", "JM", "JP",
    "JO", "KZ", "KE", "KW", "KG", "LA", "LV", "LB", "LY", "LT", "LU", "MY", "MT", "MX", "MD", "MN", "ME",
    "MA", "MM", "NP", "NL", "NZ", "NG", "MK", "NO", "OM", "PK", "PS", "PA", "PY", "PE", "PH", "PL", "PT",
    "QA", "RO", "RU", "SA", "RS", "SG", "SK", "SI", "ZA", "KR", "ES", "LK", "SE", "CH", "TW", "TJ", "TZ",
    "TH", "TN", "TR", "TM", "UA", "AE", "GB", "US", "UY", "UZ", "VE", "VN", "YE"};

// 🌐, 🌍, ⛺ (with the emoji presentation selector) and 📶.
inline const QString kPictographs[] = {QString::fromUcs4(U"\U0001F310"), QString::fromUcs4(U"\U0001F30D"),
                                       QString::fromUcs4(U"\u26FA\uFE0F"), QString::fromUcs4(U"\U0001F4F6")};

// The flag of a two-letter code: its two regional-indicator symbols.
inline QString flagText(const char* code) {
  const char32_t symbols[] = {char32_t(0x1F1E6 + (code[0] - 'A')), char32_t(0x1F1E6 + (code[1] - 'A'))};
  return QString::fromUcs4(symbols, 2);
}

}  // namespace ostrel::ui::testing
