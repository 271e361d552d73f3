// The eleven concrete catalogues: each holds nothing but its locale name and
// answers every key from its language's tables.
#pragma once

#include "ui/l10n/app_localizations.h"
#include "ui/l10n/text_table.h"

namespace ostrel::ui {

// Arabic.
class AppLocalizationsAr final : public AppLocalizations {
 public:
  // "ar" is what localeName returns, and textDirection reads it back through languageForCode,
  // which gives RightToLeft for it.
  AppLocalizationsAr() : AppLocalizations(QStringLiteral("ar")) {}

 protected:
  // Getters return this pattern as it stands; the methods with parameters pass it to filled, which
  // puts the values in place of {1}..{3}.
  QString pattern(TextKey key) const override { return textPattern(Language::ar, key); }
};

// German.
class AppLocalizationsDe final : public AppLocalizations {
 public:
  // Locales such as de_CH reach this catalogue too, because only the language counts.
  AppLocalizationsDe() : AppLocalizations(QStringLiteral("de")) {}

 protected:
  QString pattern(TextKey key) const override { return textPattern(Language::de, key); }
};

// English.
class AppLocalizationsEn final : public AppLocalizations {
 public:
  // Also the value catalogueOf returns after its switch, which every listed language is meant to
  // leave before then; it is not a fallback for unsupported locales, which throw.
  AppLocalizationsEn() : AppLocalizations(QStringLiteral("en")) {}

 protected:
  QString pattern(TextKey key) const override { return textPattern(Language::en, key); }
};

// Spanish.
class AppLocalizationsEs final : public AppLocalizations {
 public:
  AppLocalizationsEs() : AppLocalizations(QStringLiteral("es")) {}

 protected:
  QString pattern(TextKey key) const override { return textPattern(Language::es, key); }
};

// Persian.
class AppLocalizationsFa final : public AppLocalizations {
 public:
  // Like "ar", this name makes textDirection answer RightToLeft.
  AppLocalizationsFa() : AppLocalizations(QStringLiteral("fa")) {}

 protected:
  // The tables are shared by every copy, since the catalogue itself holds only its name.
  QString pattern(TextKey key) const override { return textPattern(Language::fa, key); }
};

// French.
class AppLocalizationsFr final : public AppLocalizations {
 public:
  AppLocalizationsFr() : AppLocalizations(QStringLiteral("fr")) {}

 protected:
  QString pattern(TextKey key) const override { return textPattern(Language::fr, key); }
};

// Indonesian.
class AppLocalizationsId final : public AppLocalizations {
 public:
  // Locales given with the deprecated code "in" land here, because canonicalLanguageCode replaces
  // it with "id".
  AppLocalizationsId() : AppLocalizations(QStringLiteral("id")) {}

 protected:
  QString pattern(TextKey key) const override { return textPattern(Language::id, key); }
};

// Portuguese.
class AppLocalizationsPt final : public AppLocalizations {
 public:
  // pt_BR and pt_PT both come to this one catalogue, with no regional difference.
  AppLocalizationsPt() : AppLocalizations(QStringLiteral("pt")) {}

 protected:
  QString pattern(TextKey key) const override { return textPattern(Language::pt, key); }
};

// Russian.
class AppLocalizationsRu final : public AppLocalizations {
 public:
  // A script subtag, as in ru_Cyrl_RU, does not keep a locale from reaching this catalogue.
  AppLocalizationsRu() : AppLocalizations(QStringLiteral("ru")) {}

 protected:
  QString pattern(TextKey key) const override { return textPattern(Language::ru, key); }
};

// Turkish.
class AppLocalizationsTr final : public AppLocalizations {
 public:
  AppLocalizationsTr() : AppLocalizations(QStringLiteral("tr")) {}

 protected:
  QString pattern(TextKey key) const override { return textPattern(Language::tr, key); }
};

// Vietnamese.
class AppLocalizationsVi final : public AppLocalizations {
 public:
  AppLocalizationsVi() : AppLocalizations(QStringLiteral("vi")) {}

 protected:
  // Each override passes its own Language, so a catalogue never answers from another language's
  // table.
  QString pattern(TextKey key) const override { return textPattern(Language::vi, key); }
};

}  // namespace ostrel::ui
