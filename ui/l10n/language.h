// The eleven languages of the UI, in the order in which a locale is matched
// against them, and the canonical form of language and region codes.
#pragma once

#include <QString>
#include <QStringView>
#include <Qt>
#include <array>
#include <cstddef>
#include <optional>

namespace ostrel::ui {

enum class Language { ar, de, en, es, fa, fr, id, pt, ru, tr, vi };

inline constexpr std::size_t kLanguageCount = 11;
inline constexpr std::array<Language, kLanguageCount> kLanguages = {
    Language::ar, Language::de, Language::en, Language::es, Language::fa, Language::fr,
    Language::id, Language::pt, Language::ru, Language::tr, Language::vi};

// "ar" … "vi".
QString languageCode(Language language);

// The language of a code in canonical form ("in" is Indonesian); none outside the eleven.
std::optional<Language> languageForCode(QStringView code);

// Right to left for Arabic and Persian, left to right for the other nine.
Qt::LayoutDirection layoutDirectionFor(Language language);

// The canonical form of a language subtag: lower case, a deprecated subtag
// replaced by its preferred value from the IANA language subtag registry
// ("in" → "id", "iw" → "he", "ji" → "yi", "jw" → "jv", "mo" → "ro").
QString canonicalLanguageCode(QStringView code);

// The canonical form of a region subtag: upper case, a deprecated subtag
// replaced by its preferred value ("BU" → "MM", "DD" → "DE", "ZR" → "CD", …).
QString canonicalRegionCode(QStringView code);

}  // namespace ostrel::ui
