/*
 * Converts between Language values and their two-letter codes and brings codes to a canonical
 * form. Canonical form means lower case for languages and upper case for regions, with a
 * deprecated subtag replaced by its preferred one. languageForCode canonicalizes first and then
 * searches the eleven codes, so the deprecated "in" maps to id while "iw", which becomes "he",
 * maps to none.
 */
#include "ui/l10n/language.h"

#include <utility>

namespace ostrel::ui {
namespace {

// Its order must match the Language enumeration and kLanguages: languageCode indexes it by the
// enum value, and languageForCode returns kLanguages[i] for the i-th entry.
constexpr std::array<const char*, kLanguageCount> kCodes = {"ar", "de", "en", "es", "fa", "fr",
                                                            "id", "pt", "ru", "tr", "vi"};

// Deprecated subtags of the IANA language subtag registry that carry a
// preferred value of the same kind (a simple replacement).
constexpr std::pair<const char*, const char*> kDeprecatedLanguages[] = {
    {"in", "id"}, {"iw", "he"}, {"ji", "yi"}, {"jw", "jv"}, {"mo", "ro"},
};
// Used only by canonicalRegionCode; language lookup never reads regions.
constexpr std::pair<const char*, const char*> kDeprecatedRegions[] = {
    {"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"}, {"TP", "TL"}, {"YD", "YE"}, {"ZR", "CD"},
};

// Compares the whole code after case folding and replaces at most once, with no chaining; a code
// not in the table comes back as it is.
template <std::size_t N>
QString replaced(QString code, const std::pair<const char*, const char*> (&table)[N]) {
  for (const auto& [deprecated, preferred] : table) {
    if (code == QLatin1String(deprecated)) return QString::fromLatin1(preferred);
  }
  return code;
}

}  // namespace

QString languageCode(Language language) {
  return QString::fromLatin1(kCodes[static_cast<std::size_t>(language)]);
}

std::optional<Language> languageForCode(QStringView code) {
  const QString canonical = canonicalLanguageCode(code);
  // A linear search over the eleven codes; an empty or unknown code gives nullopt.
  for (std::size_t i = 0; i < kLanguageCount; ++i) {
    if (canonical == QLatin1String(kCodes[i])) return kLanguages[i];
  }
  return std::nullopt;
}

Qt::LayoutDirection layoutDirectionFor(Language language) {
  return language == Language::ar || language == Language::fa ? Qt::RightToLeft : Qt::LeftToRight;
}

QString canonicalLanguageCode(QStringView code) {
  return replaced(code.toString().toLower(), kDeprecatedLanguages);
}

QString canonicalRegionCode(QStringView code) {
  return replaced(code.toString().toUpper(), kDeprecatedRegions);
}

}  // namespace ostrel::ui
